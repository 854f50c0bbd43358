// The full-window viewer of stored screen pictures, "From your screen": the frame's title and
// time, its full picture (loaded once per frame, the thumbnail meanwhile), stepping with the
// arrows and keys, full screen with F or a double-click, and closing with Escape or ✕.
import { useEffect, useState } from "react";
import { hostInvoke } from "../host/bridge";
import type { ScreenFrame } from "../host/commands";

export interface FrameViewerProps {
  frames: readonly Pick<ScreenFrame, "id" | "capturedAt" | "appName" | "windowTitle" | "thumbDataUrl">[];
  index: number;
  onClose: () => void;
}

export function FrameViewer({ frames, index: start, onClose }: FrameViewerProps) {
  const [index, setIndex] = useState(start);
  const [full, setFull] = useState(false);
  const [images, setImages] = useState<Record<string, string | null>>({});
  const frame = frames[index];

  useEffect(() => {
    if (!frame || frame.id in images) return;
    let live = true;
    hostInvoke("screen_frame_image", { id: frame.id }).then(
      (url) => live && setImages((m) => ({ ...m, [frame.id]: url })),
      () => live && setImages((m) => ({ ...m, [frame.id]: null })),
    );
    return () => {
      live = false;
    };
  }, [frame, images]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        if (full) setFull(false);
        else onClose();
      } else if (e.key === "ArrowLeft") setIndex((i) => Math.max(0, i - 1));
      else if (e.key === "ArrowRight") setIndex((i) => Math.min(frames.length - 1, i + 1));
      else if (e.key === "f" || e.key === "F") setFull((f) => !f);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [frames.length, full, onClose]);

  if (!frame) return null;
  const loaded = images[frame.id];
  const picture = loaded ?? frame.thumbDataUrl;
  return (
    <div className="frame-viewer-backdrop" onClick={onClose}>
      <div
        className={full ? "frame-viewer is-full" : "frame-viewer"}
        role="dialog"
        aria-label="From your screen"
        onClick={(e) => e.stopPropagation()}
      >
        <header className="frame-viewer-head">
          <span>From your screen</span>
          <span className="frame-viewer-title">{frame.windowTitle ?? frame.appName ?? ""}</span>
          <span className="frame-viewer-time">{new Date(frame.capturedAt).toLocaleString()}</span>
          <button type="button" onClick={() => setFull((f) => !f)}>
            {full ? "Exit full screen (F)" : "Full screen (F)"}
          </button>
          <button type="button" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </header>
        {picture ? (
          <img
            className="frame-viewer-picture"
            src={picture}
            alt="Screen at this moment"
            data-full={loaded ? "true" : "false"}
            onDoubleClick={() => setFull((f) => !f)}
          />
        ) : (
          <p>Loading picture…</p>
        )}
        <footer className="frame-viewer-foot">
          <button
            type="button"
            aria-label="Previous picture"
            disabled={index === 0}
            onClick={() => setIndex((i) => i - 1)}
          >
            ←
          </button>
          <span>
            {index + 1} / {frames.length}
          </span>
          <button
            type="button"
            aria-label="Next picture"
            disabled={index >= frames.length - 1}
            onClick={() => setIndex((i) => i + 1)}
          >
            →
          </button>
        </footer>
      </div>
    </div>
  );
}
