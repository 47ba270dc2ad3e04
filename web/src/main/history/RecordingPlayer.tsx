// A dictation's recording: fetched on the first press of play (on Linux as the file's bytes in an
// in-page address, elsewhere as an asset address), then played, paused and sought.
import { Pause, Play } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "../../bindings";
import { shell } from "../../foundation";
import { platform } from "../../helpers";

export function clockText(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "0:00";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** The address the page can play the recording from, or undefined. */
export async function recordingAddress(fileName: string): Promise<string | undefined> {
  try {
    const path = await commands.getAudioFilePath(fileName);
    if (path.status !== "ok") throw path.error;
    if (platform() === "linux") {
      const bytes = await shell.readFile(path.data);
      return URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: "audio/wav" }));
    }
    return `asset://localhost/${encodeURIComponent(path.data)}`;
  } catch (error) {
    console.error("Failed to get audio file path:", error);
    return undefined;
  }
}

export function RecordingPlayer({ fileName, storedMs }: { fileName: string; storedMs?: number }) {
  const { t } = useTranslation();
  const audio = useRef<HTMLAudioElement>(null);
  const [src, setSrc] = useState<string>();
  const [failed, setFailed] = useState(false);
  const [fetching, setFetching] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [length, setLength] = useState<number>();
  const [dragging, setDragging] = useState<number>();
  const frame = useRef(0);

  const startWhenSet = useRef(false);
  useEffect(() => {
    if (src && startWhenSet.current) {
      startWhenSet.current = false;
      void audio.current?.play().then(() => setPlaying(true), () => setFailed(true));
    }
    return () => {
      if (src?.startsWith("blob:")) URL.revokeObjectURL(src);
    };
  }, [src]);
  useEffect(() => {
    if (!playing) return;
    const tick = () => {
      if (audio.current) setTime(audio.current.currentTime);
      frame.current = requestAnimationFrame(tick);
    };
    frame.current = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame.current);
  }, [playing]);
  useEffect(() => {
    if (!dragging && dragging !== 0) return;
    const release = () => {
      if (audio.current) audio.current.currentTime = dragging;
      setTime(dragging);
      setDragging(undefined);
    };
    window.addEventListener("pointerup", release);
    return () => window.removeEventListener("pointerup", release);
  }, [dragging]);

  if (failed) return <p className="text-muted text-caption" data-testid="player-failed">{t("settings.history.playFailed")}</p>;
  const total = length ?? (storedMs !== undefined ? storedMs / 1000 : 0);
  const shown = dragging ?? time;
  const share = total > 0 ? (total - shown <= 0.1 ? 1 : shown / total) : 0;
  const toggle = async () => {
    if (!src) {
      setFetching(true);
      const address = await recordingAddress(fileName);
      setFetching(false);
      if (!address) return setFailed(true);
      startWhenSet.current = true;
      setSrc(address);
      return;
    }
    if (playing) {
      audio.current?.pause();
      setPlaying(false);
    } else {
      void audio.current?.play().then(() => setPlaying(true), () => undefined);
    }
  };
  return (
    <div className="player" data-testid="player">
      <audio ref={audio} src={src} preload="auto" onLoadedMetadata={(e) => Number.isFinite(e.currentTarget.duration) && setLength(e.currentTarget.duration)}
        onEnded={() => {
          setPlaying(false);
          setTime(total);
        }} />
      <button type="button" className="icon-button player-button" aria-label={playing ? t("settings.history.pause") : t("settings.history.play")}
        disabled={fetching} onClick={() => void toggle()} data-testid="player-toggle">
        {playing ? <Pause size={14} /> : <Play size={14} />}
      </button>
      <input type="range" className="player-seek" min={0} max={total || 0} step={0.01} value={shown} aria-label={t("settings.history.seek")}
        style={{ "--fill": `${share * 100}%` } as React.CSSProperties}
        onChange={(e) => setDragging(Number(e.target.value))} />
      <span className="font-mono text-caption text-muted" data-testid="player-time">{clockText(shown)} / {clockText(total)}</span>
    </div>
  );
}
