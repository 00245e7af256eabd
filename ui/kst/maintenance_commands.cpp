#include "kst/maintenance_commands.h"

#include "replay/log.h"
#include "util/strings.h"

namespace kst {
namespace {

// Until the command is built, a run shows in the log that it was asked for.
void not_built_yet(const wchar_t* word, const std::wstring& argument = std::wstring())
{
    replay::log_info_w(L"command %s%s%s is not available in this build", word, argument.empty() ? L"" : L" ",
                       util::escape_control_characters_w(argument).c_str());
}

} // namespace

void perform_default_command()
{
    not_built_yet(L"/default");
}

void perform_check_command()
{
    not_built_yet(L"/check");
}

void perform_import_command(const std::wstring& file)
{
    not_built_yet(L"/import", file);
}

void stop_watch_service()
{
    not_built_yet(L"/stopwatchservice");
}

void collect_support_logs()
{
    not_built_yet(L"/collectlogs");
}

} // namespace kst
