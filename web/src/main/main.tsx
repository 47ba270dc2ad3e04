// The main window's entry: the foundation, the main window's own faces and styles, the platform
// on the document, the page's own title tooltips, the model store, then the root.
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
import { holdEvents } from "../foundation";
import { installTitleTips } from "../controls/titleTips";
import { platform } from "../helpers";
import { modelStore } from "../stores/modelStore";
import { App } from "./App";

document.documentElement.setAttribute("data-platform", platform());
installTitleTips();
// The model store listens before the root's listeners are in: the events kept for this window
// wait for those (the root releases them).
holdEvents();
void modelStore.getState().initialize();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
