import { mount } from "./runtime-5a0b9f13.js";
import { toast } from "./helpers-9b3f6a08.js";
mount("root", ["Recording", toast("listening")]);
