/// <reference types="vite/client" />

// The build settings the pages read (passed by CMake, see cmake/EmbedAssets.cmake).
interface ImportMetaEnv {
  readonly VITE_CAPTCHA_SCRIPT_URL?: string;
  readonly VITE_CAPTCHA_SITE_KEY?: string;
  readonly VITE_PRODUCT_SITE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
