// The answer card window's entry: the foundation and the answer card's chunk; the card mounts
// into "root".
import { createRoot } from "react-dom/client";
import { AnswerCardPage } from "../answer-card";
import "../foundation";

createRoot(document.getElementById("root")!).render(<AnswerCardPage />);
