// Application names as people know them: ".exe" cut, known programs by their usual name,
// any other with its first letter in upper case.
const known: Record<string, string> = {
  code: "VS Code",
  msedge: "Edge",
  chrome: "Chrome",
  firefox: "Firefox",
  brave: "Brave",
  explorer: "File Explorer",
  wt: "Terminal",
  windowsterminal: "Terminal",
  powershell: "Terminal",
  pwsh: "Terminal",
  cmd: "Terminal",
  olk: "Outlook",
  outlook: "Outlook",
  "ms-teams": "Teams",
  teams: "Teams",
  winword: "Word",
  excel: "Excel",
  powerpnt: "PowerPoint",
  onenote: "OneNote",
  acrord32: "Acrobat",
  acrobat: "Acrobat",
  "vantlecor-desktop": "Vantlecor",
  applicationframehost: "Windows app",
};

export function friendlyAppName(name: string): string {
  const bare = name.replace(/\.exe$/i, "");
  const found = known[bare.toLowerCase()];
  if (found) return found;
  return bare.charAt(0).toUpperCase() + bare.slice(1);
}
