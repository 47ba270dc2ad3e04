// A modal dialog over the whole page: focus kept inside while open and given back on closing,
// the page behind not scrolling, Escape and backdrop presses asking to close when allowed.
import { X } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode, type RefObject } from "react";
import { focusableIn, tabTarget } from "./focus";

export type ModalDialogProps = {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  closeLabel: string;
  onOpenChange: (open: boolean) => void;
  dismissible?: boolean;
  closeOnBackdrop?: boolean;
  closeOnEscape?: boolean;
  showCloseButton?: boolean;
  prominentClose?: boolean;
  initialFocus?: RefObject<HTMLElement | null>;
  className?: string;
  contentClassName?: string;
  contentFades?: boolean;
};

export function ModalDialog({
  open, title, description, children, footer, closeLabel, onOpenChange, dismissible = true, closeOnBackdrop = true,
  closeOnEscape = true, showCloseButton = true, prominentClose = false, initialFocus, className = "",
  contentClassName = "", contentFades = true,
}: ModalDialogProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const descriptionId = useId();

  useEffect(() => {
    if (!open) return;
    const before = document.activeElement as HTMLElement | null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    const frame = requestAnimationFrame(() => (initialFocus?.current ?? dialog.current)?.focus());
    return () => {
      cancelAnimationFrame(frame);
      document.body.style.overflow = overflow;
      before?.focus?.();
    };
  }, [open, initialFocus]);

  if (!open) return null;
  const close = () => onOpenChange(false);
  const keyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Escape") {
      if (dismissible && closeOnEscape) {
        event.stopPropagation();
        close();
      }
      return;
    }
    if (event.key !== "Tab" || !dialog.current) return;
    const items = focusableIn(dialog.current);
    const active = document.activeElement as HTMLElement | null;
    const current = active && items.includes(active) ? active : "dialog";
    const target = tabTarget(items, current, event.shiftKey);
    if (target === null) return;
    event.preventDefault();
    (target ?? dialog.current).focus();
  };
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && dismissible && closeOnBackdrop && close()}>
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description ? descriptionId : undefined}
        tabIndex={-1}
        className={`modal ${className}`.trim()}
        onKeyDown={keyDown}
      >
        <div className="modal-header">
          <div>
            <h2 id={titleId} className="modal-title">{title}</h2>
            {description && <p id={descriptionId} className="modal-description">{description}</p>}
          </div>
          {dismissible && showCloseButton &&
            (prominentClose ? (
              <button type="button" className="btn btn-secondary btn-md modal-close-prominent" onClick={close}>
                <X size={16} aria-hidden /> {closeLabel}
              </button>
            ) : (
              <button type="button" className="modal-close" aria-label={closeLabel} onClick={close}>
                <X size={18} aria-hidden />
              </button>
            ))}
        </div>
        <div className={`modal-body ${contentFades ? "modal-body-fades" : ""} ${contentClassName}`.trim()}>{children}</div>
        {footer && <div className="modal-footer">{footer}</div>}
      </div>
    </div>
  );
}
