// Where a tooltip goes: a setting's information tooltip is 200 px wide, others as wide as their
// text; 12 px from the window's edges, 8 px from its target, on the side asked for unless that
// side lacks room.

export const TOOLTIP_WIDTH = 200;
const EDGE = 12;
const GAP = 8;
const ARROW_INSET = 12;
// The height assumed before the tooltip has been measured.
const UNMEASURED_HEIGHT = 60;

export type Rect = { left: number; top: number; width: number; height: number };
export type Placement = { side: "top" | "bottom"; left: number; top: number; arrowLeft: number };

export function placeTooltip(target: Rect, side: "top" | "bottom", height: number | undefined, viewport: { width: number; height: number },
  width = TOOLTIP_WIDTH): Placement {
  const h = height ?? UNMEASURED_HEIGHT;
  const roomAbove = target.top - GAP - h >= EDGE;
  const roomBelow = target.top + target.height + GAP + h <= viewport.height - EDGE;
  const chosen = side === "top" ? (roomAbove || !roomBelow ? "top" : "bottom") : roomBelow || !roomAbove ? "bottom" : "top";
  const centre = target.left + target.width / 2;
  const left = Math.min(Math.max(centre - width / 2, EDGE), viewport.width - EDGE - width);
  const arrowLeft = Math.min(Math.max(centre - left, ARROW_INSET), width - ARROW_INSET);
  const top = chosen === "top" ? target.top - GAP - h : target.top + target.height + GAP;
  return { side: chosen, left, top, arrowLeft };
}
