/*
 * Checks the raw command line before the application starts and turns it into a QStringList for
 * the delegate. check walks argv once. It lets file names, single-dash words, the program's own
 * flags and Qt's double-dash options through, and returns help, version, start or invalid, with
 * the first problem as the message. usage gives the help text, and arguments converts every entry,
 * the program path included, through decodedFileName.
 */
#include "app/CommandLine.h"

#include "platform/foundation/FilePath.h"

#include <cstring>
#include <string_view>

namespace korimado {

namespace {

// Matched whole, so "--help=x" or "--version=1" is not one of these; it falls through to the Qt
// check and then is reported as unknown.
constexpr std::string_view programFlags[] = {
    "--help", "--version", "--ui-self-test", "--startup-only", "--performance-only", "--integration-only",
    "--features-only", "--exit-after-tests", "--capture-window",
};

// Qt takes its options with one dash or two; those that take the next argument as their value.
constexpr std::string_view qtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry", "qwindowicon", "icon",
    "qwindowtitle", "title", "session", "style", "stylesheet", "display", "name", "visual", "qmljsdebugger",
};
constexpr std::string_view qtFlags[] = {"reverse", "testability", "widgetcount", "dograb", "nograb", "sync"};

// A linear scan of a fixed array whose size is deduced, so a list can grow without a count to keep
// in step.
template <std::size_t N>
bool contains(const std::string_view (&list)[N], std::string_view word)
{
    for (std::string_view entry : list)
        if (entry == word)
            return true;
    return false;
}

// The option's name without its dashes and any "=value", when it is one of Qt's.
bool isQtOption(std::string_view argument, bool* takesValue)
{
    // The caller has already seen the leading "--", so substr(2) drops exactly the dashes. For
    // example, "--style=fusion" gives the name "style" with an inline value and takesValue false,
    // while "--style" alone gives takesValue true.
    std::string_view name = argument.substr(2);
    const std::size_t equals = name.find('=');
    const bool inlineValue = equals != std::string_view::npos;
    if (inlineValue)
        name = name.substr(0, equals);
    if (contains(qtOptionsWithValue, name)) {
        *takesValue = !inlineValue;
        return true;
    }
    *takesValue = false;
    // A value-less Qt flag given a value, such as "--reverse=1", is not accepted and ends up
    // reported as unknown.
    return !inlineValue && contains(qtFlags, name);
}

}  // namespace

CommandLine::Request CommandLine::check(int argc, const char* const* argv, std::string* message)
{
    bool help = false;
    bool version = false;
    std::string problem;
    // Starts at 1 to skip the program path.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        // Anything without two leading dashes passes: file names, "-h" and Qt's single-dash forms
        // such as "-platform xcb", whose value then passes as a plain word.
        if (!argument.starts_with("--") || contains(programFlags, argument)) {
            // "-h" is what a Linux user types first; a file of that name is "./-h" or after "--".
            help = help || argument == "--help" || argument == "-h";
            version = version || argument == "--version";
            continue;
        }
        bool takesValue = false;
        if (isQtOption(argument, &takesValue)) {
            // Only the first problem is kept; when the value is missing, i has reached argc and
            // the loop ends.
            if (takesValue && ++i >= argc && problem.empty())
                problem = std::string(argument) + " の後に値がありません。";
            continue;
        }
        if (problem.empty())
            problem = "知らないオプションです: " + std::string(argument);
    }
    // Asked for help, the user gets it whatever else the line holds.
    if (help)
        return Request::help;
    if (!problem.empty()) {
        *message = problem;
        return Request::invalid;
    }
    // A malformed line wins over --version, so "--version --bogus" is invalid.
    return version ? Request::version : Request::start;
}

// Returns a string literal, so the pointer stays valid for the whole run.
const char* CommandLine::usage()
{
    return "使い方: korimado [オプション] [ファイルまたはフォルダ…]\n"
           "  ファイルやフォルダを開きます。Korimadoがすでに動いていれば、そのKorimadoで開きます。\n"
           "\n"
           "  -h, --help          この説明を表示して終了します。\n"
           "  --version           版を表示して終了します。\n"
           "  --                  これより後の引数はすべてファイル名として扱います。\n"
           "\n"
           "自己テスト:\n"
           "  --ui-self-test      自己テストを実行します（ほかに指定がなければUIスイート）。\n"
           "  --startup-only      起動レイアウトのスイートを実行します。\n"
           "  --performance-only  性能のスイートを実行します。\n"
           "  --integration-only  統合スイートを実行します。\n"
           "  --features-only     SVGプレビューとファイルツリーのスイートを実行します。\n"
           "  --exit-after-tests  スイートが終わったら終了します。\n"
           "  --capture-window    UIスイートでウインドウの画像も保存します。\n"
           "\n"
           "Qtの標準オプション（-platform、-display、-style など）も使えます。\n"
           "終了コード: 0 正常、1 実行中のKorimadoがファイルを受け取れなかった、2 引数の誤り。\n";
}

QStringList CommandLine::arguments(int argc, const char* const* argv)
{
    QStringList arguments;
    // Every entry, argv[0] included, becomes one element, so argc is the exact final size.
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(decodedFileName(QByteArrayView(argv[i], qsizetype(std::strlen(argv[i])))));
    return arguments;
}

}  // namespace korimado
