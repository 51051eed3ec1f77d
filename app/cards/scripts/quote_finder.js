// Finds a quote in the page, marks it and brings it into view. Spacing, line breaks and letter
// case may differ from the page; a long quote whose middle differs is found by its first and
// last 30 characters. Runs in the application's own script world; the caller appends the quote
// as element 0 of a JSON array and a closing parenthesis.
(function (quote) {
  const lower = (c) => {
    const l = c.toLowerCase();
    return l.length === 1 ? l : c;
  };
  const squash = (text) => Array.from(text.replace(/\s+/g, '')).map((c) => (c.length === 1 ? lower(c) : c)).join('');
  const wanted = squash(String(quote));
  if (!wanted || !document.body) return false;
  const skipped = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE']);
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let text = '';
  const places = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.parentElement && skipped.has(node.parentElement.tagName)) continue;
    const value = node.nodeValue;
    for (let i = 0; i < value.length; i++) {
      if (/\s/.test(value[i])) continue;
      text += lower(value[i]);
      places.push([node, i]);
    }
  }
  let from = text.indexOf(wanted);
  let to = from + wanted.length;
  if (from < 0 && wanted.length > 60) {
    from = text.indexOf(wanted.slice(0, 30));
    const end = from < 0 ? -1 : text.indexOf(wanted.slice(-30), from);
    if (end < 0 || end - from > 2 * wanted.length) return false;
    to = end + 30;
  }
  if (from < 0) return false;
  const range = document.createRange();
  range.setStart(places[from][0], places[from][1]);
  range.setEnd(places[to - 1][0], places[to - 1][1] + 1);
  if (window.CSS && CSS.highlights && window.Highlight) {
    const style = document.createElement('style');
    style.textContent = '::highlight(zazez-quote) { background: #ffe27a; color: inherit; }';
    document.head.appendChild(style);
    CSS.highlights.set('zazez-quote', new Highlight(range));
  } else {
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }
  let touched = false;
  for (const kind of ['wheel', 'mousedown', 'keydown', 'touchstart'])
    window.addEventListener(kind, () => { touched = true; }, { capture: true, once: true });
  const inside = () => {
    const box = range.getBoundingClientRect();
    return box.top >= 0 && box.bottom <= window.innerHeight;
  };
  window.zazezQuoteInView = () => {
    if (touched || inside()) return;
    const parent = places[from][0].parentElement;
    if (parent) parent.scrollIntoView({ block: 'center', behavior: 'instant' });
    if (inside()) return;
    const scroller = document.scrollingElement || document.documentElement;
    scroller.style.scrollBehavior = 'auto';
    scroller.scrollTop += range.getBoundingClientRect().top - window.innerHeight / 3;
    scroller.style.scrollBehavior = '';
  };
  window.zazezQuoteInView();
  return true;
})(
