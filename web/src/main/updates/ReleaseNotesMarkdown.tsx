// Release notes as Markdown (GitHub flavour): only the elements listed below are drawn, raw HTML
// is skipped, images only from the page's own release-note folder, links only to web and mail
// addresses (opened by the shell), every other link as its text.
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { shell } from "../../foundation";

const ALLOWED = ["a", "blockquote", "br", "code", "del", "em", "h1", "h2", "h3", "hr", "img", "input", "li", "ol", "p", "pre",
  "strong", "table", "tbody", "td", "th", "thead", "tr", "ul"];

export function isReleaseNoteImage(src: string | undefined): boolean {
  return !!src && src.startsWith("/release-notes/") && !src.includes("\\") && !src.includes("..");
}

export function isOpenableLink(href: string | undefined): boolean {
  return !!href && /^(https?:|mailto:)/i.test(href);
}

const components: Components = {
  h1: ({ children }) => <h3 className="notes-h1">{children}</h3>,
  h2: ({ children }) => <h4 className="notes-h2">{children}</h4>,
  h3: ({ children }) => <h5 className="notes-h3">{children}</h5>,
  img: ({ src, alt }) =>
    isReleaseNoteImage(typeof src === "string" ? src : undefined) ? (
      <img className="notes-image" src={src as string} alt={alt ?? ""} loading="lazy" />
    ) : null,
  a: ({ href, children }) =>
    isOpenableLink(href) ? (
      <a
        href={href}
        onClick={(event) => {
          event.preventDefault();
          shell.openUrl(href as string).catch((error) => console.error("Failed to open release note link:", error));
        }}
      >
        {children}
      </a>
    ) : (
      <>{children}</>
    ),
  input: ({ checked, type }) => <input type={type} checked={checked} disabled readOnly />,
  table: ({ children }) => (
    <div className="notes-table">
      <table>{children}</table>
    </div>
  ),
  code: ({ className, children }) =>
    /language-/.test(className ?? "") ? <code className="notes-code-block font-mono">{children}</code> : <code className="font-mono">{children}</code>,
};

export function ReleaseNotesMarkdown({ markdown }: { markdown: string }) {
  return (
    <div className="release-notes">
      <Markdown remarkPlugins={[remarkGfm]} allowedElements={ALLOWED} skipHtml components={components}>
        {markdown}
      </Markdown>
    </div>
  );
}
