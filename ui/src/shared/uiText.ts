// Text lookup by key: the English default given by the caller is the text; dotted keys only
// document where it is used. Placeholders "{{name}}" are filled from the options.

export type UiTextOptions = { defaultValue?: unknown } & Record<string, unknown>;
export type UiTextFn = (key: string, options?: UiTextOptions) => string;

export const uiText: UiTextFn = (key, options) => {
  const text = typeof options?.defaultValue === "string" ? options.defaultValue : key;
  if (!options) return text;
  return text.replace(/\{\{(\w+)\}\}/g, (whole, name: string) => {
    const value = options[name];
    return value === undefined || value === null ? whole : String(value);
  });
};
