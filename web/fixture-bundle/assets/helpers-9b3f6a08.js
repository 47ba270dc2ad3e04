export function toast(text) {
  return "toast: " + text;
}
