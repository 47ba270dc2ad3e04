// The application's version as the build gives it to the pages (vite.config.ts).
declare const __VIRETH_VERSION__: string;
