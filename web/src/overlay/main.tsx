// The recording overlay's entry: the foundation, the overlay's styles and its page.
import "./overlay.css";
import { createRoot } from "react-dom/client";
import "../foundation";
import { OverlayPage } from "./Overlay";

createRoot(document.getElementById("root")!).render(<OverlayPage />);
