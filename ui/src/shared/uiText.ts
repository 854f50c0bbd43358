// Text lookup by key: the English default given by the caller is the text; dotted keys only
// document where it is used. Placeholders "{{name}}" are filled from the options' text, number
// and boolean values; any other value leaves its placeholder, as a missing one does.

export type UiTextOptions = { defaultValue?: unknown } & Record<string, unknown>;
export type UiTextFn = (key: string, options?: UiTextOptions) => string;

export const uiText: UiTextFn = (key, options) => {
  const text = typeof options?.defaultValue === "string" ? options.defaultValue : key;
  if (!options) return text;
  return text.replace(/\{\{(\w+)\}\}/g, (whole, name: string) => {
    const value = options[name];
    switch (typeof value) {
      case "string":
        return value;
      case "number":
      case "boolean":
      case "bigint":
        return String(value);
      default:
        return whole;
    }
  });
};
