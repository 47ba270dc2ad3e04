// The desktop host's policy probe: from one of the application's pages, it tries what a hostile
// page would to reach out (a script, a POST, a beacon and a WebSocket to the address the test
// names with "probe_destination") and reports what the page's policy refused and what each try
// saw.
const post = (name, args) => window.webkit.messageHandlers.vireth.postMessage({ name, args });
const label = new URLSearchParams(location.search).get("window");
const refused = [];
document.addEventListener("securitypolicyviolation", (e) => refused.push(`${e.effectiveDirective} ${e.blockedURI}`));
await post("__page_ready", {});

const away = (await post("probe_destination", {})).value;
const seen = {};
const script = document.createElement("script");
script.src = `${away}outside.js`;
seen.script = await new Promise((done) => {
  script.onload = () => done("ran");
  script.onerror = () => done("refused");
  document.head.appendChild(script);
});
seen.post = await fetch(`${away}post`, { method: "POST", body: "from the page", mode: "no-cors" }).then(
  () => "sent",
  () => "refused",
);
// A beacon is queued either way; its refusal shows as a report, and the test's server sees nothing.
navigator.sendBeacon(`${away}beacon`, "from the page");
seen.socket = await new Promise((done) => {
  try {
    const socket = new WebSocket(`${away.replace("http:", "ws:")}socket`);
    socket.onopen = () => done("open");
    socket.onerror = () => done("refused");
  } catch {
    done("refused");
  }
});
// Reports of the refusals come as their own tasks.
await new Promise((done) => setTimeout(done, 500));
await post("probe_report", { kind: "answers", label, answers: [seen, refused.sort()] });
