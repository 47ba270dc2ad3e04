// Settings > Dictionary: the switch for learning from edits, adding a word, searching, editing and
// deleting entries (with Undo), and exporting and importing a words file. The list shows one row
// per written word, whatever number of entries write it. The list is read again after every change
// made here and on every "dictionary-changed". A deleted word leaves a line without buttons in its
// place while the tab is open, so that the rows below never move up under the pointer (a second
// click meant for the same delete button would otherwise delete the next word).
import type { TFunction } from "i18next";
import { BookOpen, Pencil, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { commands, type DeletedEntry, type DictionaryRow } from "../../bindings";
import { Button, SettingsGroup, ToggleSwitch } from "../../controls";
import { useCoreEvent } from "../../foundation";
import { shell } from "../../foundation/plugins";
import { WORD_INPUT_MAX, cleanWordInput, showToast } from "../../helpers";
import { useSettings } from "../../stores/useSettings";
import { groupByWord, importErrorKey, importSentences, matchingRows, wordsFileName, type WordGroup } from "./dictionaryList";

const UNDO_TOAST_MS = 5000;
const UNDO_BUTTON_STYLE = { background: "#F5F0EA", color: "#0D0B0A" } as const;

// The attributes every word field shares: no spelling help of any kind.
const wordField = {
  maxLength: WORD_INPUT_MAX, spellCheck: false, autoCorrect: "off", autoCapitalize: "off", autoComplete: "off",
} as const;
const cleaned = (text: string) => cleanWordInput(text).slice(0, WORD_INPUT_MAX);

// The edited word's entries; the heard form is edited only for a word of one entry.
type Editing = { ids: number[]; word: string; heard: string | null };

// The second line of a word's row: its heard forms, uses and origin.
function rowNotes(group: WordGroup, t: TFunction): string {
  const entries = group.rows.map((r) => r.entry);
  const heard = entries.flatMap((e) => (e.wrong ? [e.wrong] : []));
  const used = entries.reduce((sum, e) => sum + e.times_applied, 0);
  const notes: string[] = [];
  if (heard.length > 0) notes.push(`${t("settings.dictionary.heardAs")}: ${heard.join(", ")}`);
  if (used > 0) notes.push(t("settings.dictionary.timesUsed", { count: used }));
  if (entries.some((e) => e.source === "learned")) notes.push(t("settings.dictionary.learnedFromEdits"));
  return notes.join(" · ");
}

function EntryRow({ group, onEdit, onDelete }: { group: WordGroup; onEdit: () => void; onDelete: () => void }) {
  const { t } = useTranslation();
  const notes = rowNotes(group, t);
  return (
    <li className="dictionary-row" data-testid="dictionary-row">
      <div className="dictionary-row-text">
        <strong>{group.right}</strong>
        {notes && <span className="dictionary-row-notes text-secondary">{notes}</span>}
      </div>
      <button type="button" className="icon-button" aria-label={t("settings.dictionary.edit", { word: group.right })} onClick={onEdit}>
        <Pencil size={14} aria-hidden />
      </button>
      <button type="button" className="icon-button" aria-label={t("settings.dictionary.delete", { word: group.right })} onClick={onDelete}>
        <Trash2 size={14} aria-hidden />
      </button>
    </li>
  );
}

// A deleted word's line: as high as its row was (its notes line and buttons kept in place, unseen
// and out of reach), with nothing to press.
function RemovedRow({ group }: { group: WordGroup }) {
  const { t } = useTranslation();
  const notes = rowNotes(group, t);
  return (
    <li className="dictionary-row dictionary-row-removed" data-testid="dictionary-removed">
      <div className="dictionary-row-text">
        <span className="text-secondary">{t("settings.dictionary.removed", { word: group.right })}</span>
        {notes && <span className="dictionary-row-notes dictionary-row-unseen" aria-hidden>{notes}</span>}
      </div>
      <span className="dictionary-row-unseen" aria-hidden>
        <button type="button" className="icon-button" tabIndex={-1} disabled><Pencil size={14} /></button>
        <button type="button" className="icon-button" tabIndex={-1} disabled><Trash2 size={14} /></button>
      </span>
    </li>
  );
}

// Newest first, as the core lists them.
const newestFirst = (a: DictionaryRow, b: DictionaryRow) => b.entry.created_at - a.entry.created_at || b.entry.id - a.entry.id;

function EditRow({ editing, onChange, onSave, onCancel }: {
  editing: Editing; onChange: (e: Editing) => void; onSave: () => void; onCancel: () => void;
}) {
  const { t } = useTranslation();
  const keys = (e: KeyboardEvent) => {
    if (e.key === "Enter") { e.preventDefault(); onSave(); }
    if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); onCancel(); }
  };
  return (
    <li className="dictionary-row dictionary-row-editing" data-testid="dictionary-edit">
      <input {...wordField} autoFocus className="text-input" aria-label={t("settings.dictionary.edit", { word: editing.word })}
        data-testid="edit-word" value={editing.word} onKeyDown={keys}
        onChange={(e) => onChange({ ...editing, word: cleaned(e.target.value) })} />
      {editing.heard !== null && (
        <input {...wordField} className="text-input" aria-label={t("settings.dictionary.heardAs")} data-testid="edit-heard"
          value={editing.heard} onKeyDown={keys} onChange={(e) => onChange({ ...editing, heard: cleaned(e.target.value) })} />
      )}
      <Button size="sm" onClick={onSave}>{t("settings.dictionary.save")}</Button>
      <Button size="sm" variant="secondary" onClick={onCancel}>{t("settings.dictionary.cancel")}</Button>
    </li>
  );
}

export function DictionaryTab() {
  const { t } = useTranslation();
  const { settings, updateSetting, isUpdating } = useSettings();
  const [rows, setRows] = useState<DictionaryRow[]>();
  // The rows deleted while the tab is open, drawn as removed lines in their places.
  const [removed, setRemoved] = useState<DictionaryRow[]>([]);
  const [search, setSearch] = useState("");
  const [adding, setAdding] = useState("");
  const [editing, setEditing] = useState<Editing>();
  const [learnAvailable, setLearnAvailable] = useState(false);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  const reload = useCallback(() => {
    commands.getDictionary().then((o) => live.current && o.status === "ok" && setRows(o.data), () => undefined);
  }, []);
  useEffect(() => {
    reload();
    commands.learnAvailable().then((on) => live.current && setLearnAvailable(on === true), () => undefined);
  }, [reload]);
  useCoreEvent("dictionary-changed", reload);

  const add = async () => {
    const word = adding.trim();
    if (!word) return;
    try {
      const reply = await commands.addDictionaryWord(word);
      if (reply.status !== "ok") return;
      setAdding("");
      reload();
    } catch { /* the field keeps the word */ }
  };

  const save = async () => {
    if (!editing) return;
    const word = editing.word.trim();
    try {
      // Every entry of the word takes the new spelling; each keeps the form it was heard as,
      // unless the word has one entry, whose heard form is edited too.
      for (const id of editing.ids) {
        const own = rows?.find((r) => r.entry.id === id)?.entry.wrong ?? null;
        const heard = editing.ids.length === 1 ? (editing.heard?.trim() ? editing.heard.trim() : null) : own;
        const reply = await commands.updateDictionaryEntry(id, heard, word);
        if (reply.status !== "ok") return reload();
      }
      setEditing(undefined);
      reload();
    } catch { /* still editing */ }
  };

  const undo = async (deleted: DeletedEntry[]) => {
    const ids = deleted.map((d) => d.entry.id);
    setRemoved((list) => list.filter((r) => !ids.includes(r.entry.id)));
    for (const record of deleted) {
      try {
        await commands.restoreDictionaryEntry(record);
      } catch { /* the reload shows what is there */ }
    }
    reload();
  };

  const remove = async (group: WordGroup) => {
    const ids = group.rows.map((r) => r.entry.id);
    setRows((list) => list?.filter((r) => !ids.includes(r.entry.id)));
    setRemoved((list) => [...list.filter((r) => !ids.includes(r.entry.id)), ...group.rows]);
    if (editing && editing.ids.some((id) => ids.includes(id))) setEditing(undefined);
    const deleted: DeletedEntry[] = [];
    try {
      for (const id of ids) {
        const reply = await commands.deleteDictionaryEntry(id);
        if (reply.status === "ok" && reply.data) deleted.push(reply.data);
      }
    } catch { /* the reload brings the entry back */ }
    // Only what the core really deleted stays drawn as removed; the reload brings back the rest.
    const gone = deleted.map((d) => d.entry.id);
    setRemoved((list) => list.filter((r) => !ids.includes(r.entry.id) || gone.includes(r.entry.id)));
    if (deleted.length > 0) {
      // In the bottom-left corner: the host's corner lies over the rows' edit and delete
      // buttons, which a late click meant for Undo would hit once the toast has gone.
      showToast("plain", t("settings.dictionary.removed", { word: deleted[0].entry.right }), {
        duration: UNDO_TOAST_MS, actionButtonStyle: UNDO_BUTTON_STYLE, position: "bottom-left",
        action: { label: t("fix.undo"), onClick: () => void undo(deleted) },
      });
    }
    reload();
  };

  // Export and import share one busy flag; a second press while one runs is ignored.
  const exclusive = async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      busyRef.current = false;
      if (live.current) setBusy(false);
    }
  };

  const exportWords = () => exclusive(async () => {
    const failed = () => void showToast("error", t("settings.dictionary.exportFailed"));
    let reply;
    try {
      reply = await commands.exportDictionaryWords();
    } catch {
      return failed();
    }
    if (reply.status !== "ok") return failed();
    try {
      const path = await shell.saveFileDialog(wordsFileName(new Date()), [{ name: t("settings.dictionary.fileType"), extensions: ["json"] }]);
      if (!path) return;
      await shell.writeTextFile(path, reply.data.text);
      showToast("success", t("settings.dictionary.exported", { count: reply.data.count }));
    } catch {
      failed();
    }
  });

  const importWords = () => exclusive(async () => {
    try {
      const path = await shell.openFileDialog(t("settings.dictionary.fileType"));
      if (!path) return;
      const reply = await commands.importDictionaryWords(await shell.readTextFile(path));
      if (reply.status !== "ok") return void showToast("error", t(importErrorKey(reply.error)));
      const text = importSentences(reply.data).map((s) => t(s.key, s.count === undefined ? {} : { count: s.count })).join(" ");
      showToast("success", text);
      reload();
    } catch {
      showToast("error", t("settings.dictionary.importFailed"));
    }
  });

  // The removed lines take the places their rows had; a word that is back (Undo, added again,
  // imported) loses its removed line.
  const present = new Set(rows?.map((r) => r.entry.right));
  const gone = removed.filter((r) => !present.has(r.entry.right)).sort(newestFirst);
  const matching = (groups: WordGroup[]) => groups.filter((g) => matchingRows(g.rows, search).length > 0);
  const shown: { group: WordGroup; removed: boolean }[] = rows
    ? [...matching(groupByWord(rows)).map((group) => ({ group, removed: false })),
       ...matching(groupByWord(gone)).map((group) => ({ group, removed: true }))]
      .sort((a, b) => newestFirst(a.group.rows[0], b.group.rows[0]))
    : [];
  const learnOn = settings?.learn_from_edits ?? true;
  return (
    <div className="settings-tab">
      <SettingsGroup title={t("settings.dictionary.title")} icon={<BookOpen size={16} aria-hidden />}>
        {learnAvailable && (
          <ToggleSwitch label={t("settings.dictionary.learn.label")} description={t("settings.dictionary.learn.description")}
            descriptionMode="inline" grouped checked={learnOn} isUpdating={isUpdating("learn_from_edits")}
            onChange={(on) => void updateSetting("learn_from_edits", on)} />
        )}
        <div className="dictionary-add setting-row grouped">
          <input {...wordField} className="text-input" data-testid="add-word" placeholder={t("settings.dictionary.addPlaceholder")}
            aria-label={t("settings.dictionary.addPlaceholder")} value={adding}
            onChange={(e) => setAdding(cleaned(e.target.value))}
            onKeyDown={(e) => { if (e.key === "Enter") { e.preventDefault(); void add(); } }} />
          <Button size="sm" disabled={!adding.trim()} onClick={() => void add()}>{t("settings.dictionary.add")}</Button>
        </div>
        <div className="dictionary-tools setting-row grouped">
          {rows && rows.length > 0 && (
            <input type="search" className="text-input" data-testid="dictionary-search" placeholder={t("settings.dictionary.search")}
              aria-label={t("settings.dictionary.search")} value={search} onChange={(e) => setSearch(e.target.value)} />
          )}
          <Button size="sm" variant="secondary" disabled={busy || !rows || rows.length === 0} onClick={() => void exportWords()}>
            {t("settings.dictionary.export")}
          </Button>
          <Button size="sm" variant="secondary" disabled={busy} onClick={() => void importWords()}>{t("settings.dictionary.import")}</Button>
        </div>
        {rows && rows.length === 0 && gone.length === 0 && <p className="dictionary-empty text-secondary" data-testid="dictionary-empty">{t("settings.dictionary.empty")}</p>}
        {shown.length > 0 && (
          <ul className="dictionary-list" data-testid="dictionary-list">
            {shown.map(({ group, removed: isRemoved }) =>
              isRemoved ? (
                <RemovedRow key={`removed-${group.rows[0].entry.id}`} group={group} />
              ) : editing?.ids[0] === group.rows[0].entry.id ? (
                <EditRow key={group.rows[0].entry.id} editing={editing} onChange={setEditing} onSave={() => void save()} onCancel={() => setEditing(undefined)} />
              ) : (
                <EntryRow key={group.rows[0].entry.id} group={group} onDelete={() => void remove(group)}
                  onEdit={() => setEditing({ ids: group.rows.map((r) => r.entry.id), word: group.right,
                    heard: group.rows.length === 1 ? group.rows[0].entry.wrong : null })} />
              ))}
          </ul>
        )}
      </SettingsGroup>
    </div>
  );
}
