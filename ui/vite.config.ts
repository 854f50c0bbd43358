import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  test: {
    environment: "node",
    // ctest runs this beside the other suites: stay light on the shared cores.
    maxWorkers: 2,
    include: ["src/**/*.test.{ts,tsx}"],
    // The build settings CMake passes to a real build, as test values.
    env: {
      VITE_CAPTCHA_SCRIPT_URL: "https://captcha.test/v0/api.js",
      VITE_CAPTCHA_SITE_KEY: "test-site-key",
      VITE_PRODUCT_SITE_URL: "https://site.test/",
    },
  },
});
