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
  },
});
