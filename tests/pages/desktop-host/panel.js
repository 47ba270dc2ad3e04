// The desktop host's panel page: a wide white box on a transparent page, made narrow by the
// event "probe-narrow" (in the recording overlay's window, "overlay-notice", a change of its look);
// after each look has been drawn it tells the test ("probe_report").
const post = (name, args) => window.webkit.messageHandlers.vireth.postMessage({ name, args });
const label = new URLSearchParams(location.search).get("window");
const drawn = (event) =>
  requestAnimationFrame(() => requestAnimationFrame(() => post("probe_report", { kind: "event", label, event, payload: null })));

window.__vireth_event = (event) => {
  if (event !== "probe-narrow" && event !== "overlay-notice") return;
  document.getElementById("box").classList.add("narrow");
  drawn("probe-narrowed");
};
await post("__page_ready", {});
drawn("probe-wide");
