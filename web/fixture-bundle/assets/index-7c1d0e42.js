import { mount } from "./runtime-5a0b9f13.js";
import { answerCard } from "./answer-card-2e8c4d71.js";
import { toast } from "./helpers-9b3f6a08.js";
mount("root", ["Vireth", answerCard("main"), toast("ready")]);
