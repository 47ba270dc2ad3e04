// The desktop host's panel page: a wide white box on a transparent page, made narrow by the
// event "probe-narrow" (in the recording overlay's window, "overlay-notice", a change of its look)
// and wide again by "show-overlay"; after each look has been drawn it tells the test
// ("probe_report").
const post = (name, args) => window.webkit.messageHandlers.vireth.postMessage({ name, args });
const label = new URLSearchParams(location.search).get("window");
const drawn = (event) =>
  requestAnimationFrame(() => requestAnimationFrame(() => post("probe_report", { kind: "event", label, event, payload: null })));

window.__vireth_event = (event) => {
  const narrow = event === "probe-narrow" || event === "overlay-notice";
  if (!narrow && event !== "show-overlay") return;
  document.getElementById("box").classList.toggle("narrow", narrow);
  drawn(narrow ? "probe-narrowed" : "probe-widened");
};
await post("__page_ready", {});
drawn("probe-wide");
