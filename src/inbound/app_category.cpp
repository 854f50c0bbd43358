#include "inbound/app_category.h"

#include <array>
#include <initializer_list>
#include <string>

#include "base/text.h"

namespace vantlecor::inbound {

namespace {

struct CategoryNames {
  AppCategory category;
  std::initializer_list<std::string_view> names;
};

// Each name stands in one list only.
const std::array<CategoryNames, 7> kCategoryNameLists{{
    {AppCategory::Chat,
     {"slack", "teams", "skype", "signal", "discord", "msteams", "element", "wickrme", "ms-teams", "whatsapp",
      "telegram", "messenger", "yourphone", "phonelink", "discordptb", "discordcanary", "phoneexperiencehost"}},
    {AppCategory::Mail,
     {"olk", "spark", "outlook", "postbox", "mailbird", "emclient", "hxoutlook", "em_client", "mailclient",
      "thunderbird"}},
    {AppCategory::Editor,
     {"zed",        "code",       "subl",       "atom",         "gvim",          "idea64",
      "devenv",     "notion",     "logseq",     "typora",       "notepad",       "rider64",
      "clion64",    "rstudio",    "nvim-qt",    "vscodium",     "goland64",      "studio64",
      "obsidian",   "notepad++",  "pycharm64",  "neovim-qt",    "scrivener",     "rubymine64",
      "webstorm64", "phpstorm64", "datagrip64", "sublime_text", "code-insiders", "androidstudio64"}},
    {AppCategory::Browser,
     {"arc", "zen", "edge", "brave", "opera", "chrome", "msedge", "firefox", "operagx", "vivaldi", "waterfox",
      "iexplore"}},
    {AppCategory::Office,
     {"excel", "visio", "winword", "onenote", "acrobat", "powerpnt", "acrord32", "publisher", "sumatrapdf",
      "foxitreader"}},
    {AppCategory::PasswordManager,
     {"enpass", "keepass", "dashlane", "keepass2", "lastpass", "nordpass", "roboform", "1password", "bitwarden",
      "keepassxc", "1password-cli", "stickypassword", "agile1passwordbroker"}},
    {AppCategory::Terminal,
     {"cmd", "wsl", "ssh", "pwsh", "putty", "kitty", "hyper", "mstsc", "winscp", "mintty", "conhost", "wslhost",
      "wezterm", "anydesk", "teamviewer", "powershell", "alacritty", "windowsterminal"}},
}};

}  // namespace

std::string_view app_category_name(AppCategory category) {
  switch (category) {
    case AppCategory::Chat: return "chat";
    case AppCategory::Mail: return "mail";
    case AppCategory::Editor: return "editor";
    case AppCategory::Browser: return "browser";
    case AppCategory::Office: return "office";
    case AppCategory::PasswordManager: return "password-manager";
    case AppCategory::Terminal: return "terminal";
    case AppCategory::Other: break;
  }
  return "other";
}

AppCategory app_category_for_process(std::string_view process_name) {
  std::string name = base::ascii_lower(process_name);
  if (name.size() >= 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  if (name.empty()) return AppCategory::Other;
  for (const CategoryNames& list : kCategoryNameLists) {
    for (const std::string_view candidate : list.names) {
      if (candidate.size() == name.size() && candidate == name) return list.category;
    }
  }
  return AppCategory::Other;
}

}  // namespace vantlecor::inbound
