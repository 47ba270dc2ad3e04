// The page's own tooltip for every element that carries a title. A title left on the element makes
// the web view open a tooltip window of its own, which an X desktop without a compositor leaves
// behind as a white rectangle over the page. So while the pointer is over such an element its
// title moves off it, a tooltip drawn by the page shows the text, and the title comes back when
// the pointer leaves: the elements keep their titles for everything else that reads them.
import { placeTooltip } from "./tooltipPlacement";

/** How long the pointer rests on an element before its tooltip shows. */
export const TITLE_TIP_DELAY_MS = 500;

/** Starts the title tooltips on a document; the answer stops them. */
export function installTitleTips(doc: Document = document): () => void {
  const view = doc.defaultView ?? window;
  let target: Element | undefined;
  let text = "";
  let tip: HTMLElement | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let watcher: MutationObserver | undefined;

  const hide = () => {
    clearTimeout(timer);
    timer = undefined;
    tip?.remove();
    tip = undefined;
  };
  const show = () => {
    if (!target || !text) return;
    tip = doc.createElement("div");
    tip.setAttribute("role", "tooltip");
    tip.className = "tooltip title-tip";
    tip.textContent = text;
    tip.style.visibility = "hidden";
    doc.body.append(tip);
    const r = target.getBoundingClientRect();
    const placed = placeTooltip({ left: r.left, top: r.top, width: r.width, height: r.height }, "bottom", tip.offsetHeight || undefined,
      { width: view.innerWidth, height: view.innerHeight }, tip.offsetWidth || undefined);
    tip.className = `tooltip title-tip tooltip-${placed.side}`;
    Object.assign(tip.style, { left: `${placed.left}px`, top: `${placed.top}px`, visibility: "visible" });
  };
  // The element's title, taken off it; a title the page sets again meanwhile is taken too.
  const take = () => {
    const now = target?.getAttribute("title");
    if (!target || now === null || now === undefined) return;
    text = now;
    target.removeAttribute("title");
    if (tip) tip.textContent = text;
  };
  const release = () => {
    hide();
    watcher?.disconnect();
    watcher = undefined;
    if (target && text && !target.hasAttribute("title")) target.setAttribute("title", text);
    target = undefined;
    text = "";
  };
  const over = (e: Event) => {
    const at = e.target instanceof view.Element ? e.target : undefined;
    if (!at || (target && target.contains(at))) return;
    release();
    const found = at.closest("[title]");
    if (!found || !found.getAttribute("title")) return;
    target = found;
    take();
    watcher = new view.MutationObserver(take);
    watcher.observe(found, { attributes: true, attributeFilter: ["title"] });
    timer = setTimeout(show, TITLE_TIP_DELAY_MS);
  };
  const out = (e: Event) => {
    const next = (e as MouseEvent).relatedTarget;
    if (target && !(next instanceof view.Node && target.contains(next))) release();
  };
  // Watched in the capture phase: a page's own handler that stops an event does not hide it here.
  const listeners: [EventTarget, string, EventListener, boolean][] = [
    [doc, "mouseover", over, true], [doc, "mouseout", out, true], [doc, "mousedown", hide, true],
    [doc, "keydown", hide, true], [doc, "scroll", hide, true], [view, "blur", release, false],
  ];
  for (const [on, type, handler, capture] of listeners) on.addEventListener(type, handler, capture);
  return () => {
    release();
    for (const [on, type, handler, capture] of listeners) on.removeEventListener(type, handler, capture);
  };
}
