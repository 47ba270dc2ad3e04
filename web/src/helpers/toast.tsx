// Toasts: one host per window, bottom right, at most three at a time, each shown for 4 s unless
// its duration says otherwise; a toast with an id already shown replaces it.
import { Toaster, toast } from "sonner";

export type ToastKind = "plain" | "success" | "info" | "warning" | "error";

export type ToastOptions = {
  description?: string;
  id?: string | number;
  duration?: number | "infinite";
  closeButton?: boolean;
  className?: string;
  action?: { label: string; onClick: () => void };
  actionButtonStyle?: React.CSSProperties;
  // Where this one shows, when not in the host's corner.
  position?: "bottom-left" | "bottom-right" | "top-center";
};

export function showToast(kind: ToastKind, title: string, options: ToastOptions = {}): string | number {
  const { duration, ...rest } = options;
  const settings = { ...rest, duration: duration === "infinite" ? Infinity : duration };
  return kind === "plain" ? toast(title, settings) : toast[kind](title, settings);
}

export function dismissToast(id: string | number): void {
  toast.dismiss(id);
}

export function ToastHost() {
  return (
    <Toaster
      position="bottom-right"
      visibleToasts={3}
      gap={14}
      offset={24}
      duration={4000}
      theme="system"
      toastOptions={{
        classNames: {
          toast: "vireth-toast",
          title: "vireth-toast-title",
          description: "vireth-toast-description",
          actionButton: "vireth-toast-action",
        },
      }}
    />
  );
}
