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
  // The page's text without spacing and in lower case, one piece per text node; a place in it is
  // turned back into a node and offset only for the two ends found. A node lowers whole unless
  // its case is not the sum of its characters' (final sigma, surrogate pairs, longer lower case).
  const nodes = [];
  const starts = [];
  const pieces = [];
  let length = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.parentElement && skipped.has(node.parentElement.tagName)) continue;
    const value = node.nodeValue;
    let low = value.toLowerCase();
    if (low.length !== value.length || /[\u03a3\ud800-\udfff]/.test(value)) low = value.split('').map(lower).join('');
    const piece = low.replace(/\s/g, '');
    if (!piece) continue;
    nodes.push(node);
    starts.push(length);
    pieces.push(piece);
    length += piece.length;
  }
  const text = pieces.join('');
  const place = (at) => {
    let low = 0;
    let high = starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (starts[middle] <= at) low = middle;
      else high = middle - 1;
    }
    const value = nodes[low].nodeValue;
    let left = at - starts[low];
    for (let i = 0; i < value.length; i++) {
      if (/\s/.test(value[i])) continue;
      if (left-- === 0) return [nodes[low], i];
    }
    return [nodes[low], value.length - 1];
  };
  let from = text.indexOf(wanted);
  let to = from + wanted.length;
  if (from < 0 && wanted.length > 60) {
    from = text.indexOf(wanted.slice(0, 30));
    const end = from < 0 ? -1 : text.indexOf(wanted.slice(-30), from);
    if (end < 0 || end - from > 2 * wanted.length) return false;
    to = end + 30;
  }
  if (from < 0) return false;
  const first = place(from);
  const last = place(to - 1);
  const range = document.createRange();
  range.setStart(first[0], first[1]);
  range.setEnd(last[0], last[1] + 1);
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
    const parent = first[0].parentElement;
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
