// Cost of asking for the current theme, which the highlighter does on every scroll: both theme
// folders are listed and every file's time read each call; only parsing is cached.
#include "BenchSupport.h"

#include "platform/foundation/UserDefaults.h"
#include "settings/EditorSettingsKeys.h"
#include "theme/EditorThemeStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace korimado;

int main(int argc, char** argv)
{
    bench::owns({"theme_current_first_ms", "theme_current_p50_us", "theme_current_p95_us"});
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    QDir().mkpath(root.filePath("bundled"));
    QDir().mkpath(root.filePath("user"));
    // Sixteen themes: indexes 0 to 13 go to bundled and 14 and 15 to user, e.g. i = 15 writes
    // user/Theme 15.cottheme named "Theme 15".
    for (int i = 0; i < 16; ++i) {
        QFile file(root.filePath(QStringLiteral("%1/Theme %2.cottheme").arg(i < 14 ? "bundled" : "user").arg(i)));
        // The comma operator both marks the first figure lost and returns finish()'s status.
        if (!file.open(QIODevice::WriteOnly)) return bench::lost("theme_current_first_ms", "no theme file could be written"), bench::finish();
        EditorTheme theme = EditorTheme::fallback();
        theme.name = QStringLiteral("Theme %1").arg(i);
        file.write(theme.encodedData());
    }
    const EditorThemeStore store(root.filePath("bundled"), root.filePath("user"));
    UserDefaults defaults;
    // The chosen theme is one of the two in the user folder.
    defaults.setString(EditorSettingsKey::themeName, "Theme 15");

    // The first call, before anything has been parsed and cached.
    bench::Stopwatch cold;
    EditorTheme::current(defaults, store);
    bench::report("theme_current_first_ms", cold.ms());

    std::vector<double> samples;
    // 500 further calls, timed in µs, give the median and the 95th percentile.
    for (int i = 0; i < 500; ++i) {
        bench::Stopwatch watch;
        EditorTheme::current(defaults, store);
        samples.push_back(watch.us());
    }
    bench::report("theme_current_p50_us", bench::percentile(samples, 50));
    bench::report("theme_current_p95_us", bench::percentile(samples, 95));
    return bench::finish();
}
