// The main window's entry: the foundation, the main window's own faces and styles, the page and
// the window's toast host.
import "@fontsource/ibm-plex-sans/700.css";
import "@fontsource/ibm-plex-mono/cyrillic-ext-400.css";
import "@fontsource/ibm-plex-mono/cyrillic-400.css";
import "@fontsource/ibm-plex-mono/vietnamese-400.css";
import "@fontsource/ibm-plex-mono/latin-ext-400.css";
import "@fontsource/ibm-plex-mono/latin-400.css";
import "@fontsource/ibm-plex-mono/cyrillic-ext-500.css";
import "@fontsource/ibm-plex-mono/cyrillic-500.css";
import "@fontsource/ibm-plex-mono/vietnamese-500.css";
import "@fontsource/ibm-plex-mono/latin-ext-500.css";
import "@fontsource/ibm-plex-mono/latin-500.css";
import "@fontsource/ibm-plex-mono/cyrillic-ext-600.css";
import "@fontsource/ibm-plex-mono/cyrillic-600.css";
import "@fontsource/ibm-plex-mono/vietnamese-600.css";
import "@fontsource/ibm-plex-mono/latin-ext-600.css";
import "@fontsource/ibm-plex-mono/latin-600.css";
import "./main.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../foundation";
import { ToastHost } from "../helpers";
import { modelStore } from "../stores/modelStore";
import { StartPage } from "./StartPage";

void modelStore.getState().initialize();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <StartPage />
    <ToastHost />
  </StrictMode>,
);
