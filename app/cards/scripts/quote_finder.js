// Finds a quote in the page, marks it and brings it into view. Spacing, line breaks and letter
// case may differ from the page; a long quote whose middle differs is found by its first and
// last 30 characters. Runs in the application's own script world; the caller appends the quote
// as element 0 of a JSON array and a closing parenthesis.
(function (quote) {
  // A code unit's kind, learnt once per unit the page uses: -1 for spacing, otherwise its lower
  // case plus one. Lowered unit by unit, the page and the quote agree whatever surrounds a letter:
  // a capital sigma is always σ; surrogate halves and letters whose lower case is longer stay.
  // Whole-page regular expressions and string building are what make long pages slow.
  const kinds = new Int32Array(65536);
  const learn = (unit) => {
    const letter = String.fromCharCode(unit);
    const low = letter.toLowerCase();
    return (kinds[unit] = /\s/.test(letter) ? -1 : (low.length === 1 ? low.charCodeAt(0) : unit) + 1);
  };
  // Appends `value`'s units without spacing and in lower case to `into` from `at`; the new end.
  const squash = (value, into, at) => {
    for (let i = 0; i < value.length; i++) {
      const kind = kinds[value.charCodeAt(i)] || learn(value.charCodeAt(i));
      if (kind > 0) into[at++] = kind - 1;
    }
    return at;
  };
  quote = String(quote);
  const quoted = new Uint16Array(quote.length);
  const wanted = quoted.subarray(0, squash(quote, quoted, 0));
  if (!wanted.length || !document.body) return false;
  const hidden = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE']);
  const skipped = new Set();
  for (const element of document.body.querySelectorAll('script, style, noscript, template'))
    if (hidden.has(element.tagName)) for (const child of element.childNodes) skipped.add(child);
  const nodes = [];
  const values = [];
  let total = 0;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (skipped.has(node)) continue;
    const value = node.nodeValue;
    nodes.push(node);
    values.push(value);
    total += value.length;
  }
  // The page's text squashed as the quote is, and where each node's part of it starts.
  const text = new Uint16Array(total);
  const starts = new Int32Array(nodes.length);
  let length = 0;
  for (let n = 0; n < values.length; n++) {
    starts[n] = length;
    length = squash(values[n], text, length);
  }
  // The first place of `part` in the text from `from`, in linear time whatever the page holds.
  const find = (part, from) => {
    const back = new Int32Array(part.length);
    for (let i = 1, j = 0; i < part.length; i++) {
      while (j > 0 && part[i] !== part[j]) j = back[j - 1];
      if (part[i] === part[j]) j++;
      back[i] = j;
    }
    for (let i = from, j = 0; i < length; i++) {
      while (j > 0 && text[i] !== part[j]) j = back[j - 1];
      if (text[i] === part[j]) j++;
      if (j === part.length) return i + 1 - j;
    }
    return -1;
  };
  // A place in the squashed text as a node and offset: the last node starting at or before it
  // (nodes of spacing alone start where the next one does), then its units counted.
  const place = (at) => {
    let low = 0;
    let high = starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (starts[middle] <= at) low = middle;
      else high = middle - 1;
    }
    const value = values[low];
    let left = at - starts[low];
    for (let i = 0; i < value.length; i++) {
      if (kinds[value.charCodeAt(i)] < 0) continue;
      if (left-- === 0) return [nodes[low], i];
    }
    return [nodes[low], value.length - 1];
  };
  let from = find(wanted, 0);
  let to = from + wanted.length;
  if (from < 0 && wanted.length > 60) {
    from = find(wanted.subarray(0, 30), 0);
    const end = from < 0 ? -1 : find(wanted.subarray(wanted.length - 30), from);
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
