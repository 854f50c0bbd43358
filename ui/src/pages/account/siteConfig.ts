// Settings of the build that the account pages read: the captcha provider's script address and
// the product's site key, and the product web site whose terms and privacy pages the
// registration form links. CMake passes them to the UI build (cmake/EmbedAssets.cmake); a
// build without them has no captcha (the widget counts as failed) and links the site's root.
const env = import.meta.env;

function setting(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export const captchaScriptUrl = setting(env.VITE_CAPTCHA_SCRIPT_URL);
export const captchaSiteKey = setting(env.VITE_CAPTCHA_SITE_KEY);
export const productSiteUrl = setting(env.VITE_PRODUCT_SITE_URL).replace(/\/+$/, "");

/** A page of the product web site, opened outside the app. */
export function productSitePage(path: "/terms" | "/privacy"): string {
  return productSiteUrl + path;
}
