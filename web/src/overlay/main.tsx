// The recording overlay's entry: the foundation and the overlay's styles; the overlay's view
// mounts into "root".
import "./overlay.css";
import { createRoot } from "react-dom/client";
import "../foundation";

createRoot(document.getElementById("root")!).render(null);
