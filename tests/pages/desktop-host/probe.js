// The desktop host's test page: it calls commands through the host's script message handler and
// tells the test what it received, events included, with the test's own command "probe_report"
// (it reports itself ready as soon as it listens).
// In the window "elsewhere" it asks the test for another address ("probe_destination") and tries
// to go there, in a frame and as the page, then reports where it is.
const post = (name, args) => window.webkit.messageHandlers.vireth.postMessage({ name, args });
const label = new URLSearchParams(location.search).get("window");

window.__vireth_event = (event, payload) => {
  post("probe_report", { kind: "event", label, event, payload });
};
// The host holds the window's events until the page says it listens.
await post("__page_ready", {});

// An argument nested `depth` arrays deep.
const nested = (depth) => {
  let value = 1;
  for (let i = 1; i < depth; i++) value = [value];
  return value;
};
const calls = [
  ["get_app_settings", {}],
  ["set_log_level", {}],
  ["plugin:autostart|is_enabled", {}],
  ["no_such_command", {}],
  // Far deeper than any command takes: refused where the message enters, and the host answers on.
  // (The view itself never delivers a message nested a few ten thousand levels deep.)
  ["set_log_level", { level: nested(1000) }],
  ["set_log_level", { level: nested(10000) }],
  ["set_log_level", { level: nested(63) }],
  ["is_laptop", {}],
];
if (label === "elsewhere") {
  const away = (await post("probe_destination", {})).value;
  const frame = document.createElement("iframe");
  frame.src = away;
  document.body.appendChild(frame);
  location.href = away;
  await new Promise((done) => setTimeout(done, 1000));
  await post("probe_report", { kind: "answers", label, answers: [location.href] });
} else {
  const answers = [];
  for (const [name, args] of calls) {
    try {
      answers.push({ name, answer: await post(name, args) });
    } catch (fault) {
      answers.push({ name, fault: String(fault) });
    }
  }
  await post("probe_report", { kind: "answers", label, answers });
}
