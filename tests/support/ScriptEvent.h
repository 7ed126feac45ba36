#pragma once

// An event as a script sends it: class and id by their four letters, a direct object and parameters.
#include "platform/events/AppleEvent.h"
#include "platform/events/EventCode.h"

#include <utility>
#include <vector>

namespace korimado::test {

inline AppleEvent scriptEvent(const char* eventClass, const char* id, const EventDescriptor& direct = EventDescriptor(),
                              std::vector<EventDescriptor::Item> params = {})
{
    AppleEvent event(code(QString::fromLatin1(eventClass)), code(QString::fromLatin1(id)));
    if (!direct.isNull())
        event.setDirectObject(direct);
    for (EventDescriptor::Item& item : params)
        event.setParameter(item.key, std::move(item.value));
    return event;
}

}  // namespace korimado::test
