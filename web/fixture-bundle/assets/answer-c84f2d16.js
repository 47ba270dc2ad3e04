import { mount } from "./runtime-5a0b9f13.js";
import { answerCard } from "./answer-card-2e8c4d71.js";
mount("root", [answerCard("answer")]);
