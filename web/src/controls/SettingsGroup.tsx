// A titled box of setting rows separated by lines.
import type { ReactNode } from "react";

export type SettingsGroupProps = { title?: ReactNode; description?: ReactNode; icon?: ReactNode; children?: ReactNode; id?: string };

export function SettingsGroup({ title, description, icon, children, id }: SettingsGroupProps) {
  return (
    <section className="settings-group" id={id}>
      {title && (
        <h3 className="settings-group-title">
          {icon}
          {title}
        </h3>
      )}
      {description && <p className="settings-group-description">{description}</p>}
      <div className="settings-group-box">{children}</div>
    </section>
  );
}
