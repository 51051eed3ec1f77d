// Finds a quote in the page, marks it and brings it into view. Spacing, line breaks and letter
// case may differ from the page; a long quote whose middle differs is found by its first and
// last 30 characters. Runs in the application's own script world; the caller appends the quote
// as element 0 of a JSON array and a closing parenthesis.
(function (quote) {
  // A code unit's kind, learnt once per unit the page uses: -1 for spacing, otherwise its lower
  // case plus one. Lowered unit by unit, the page and the quote agree whatever surrounds a letter:
  // a capital sigma is always σ; surrogate halves and letters whose lower case is longer stay.
  const kinds = new Int32Array(65536);
  const learn = (unit) => {
    const letter = String.fromCharCode(unit);
    const low = letter.toLowerCase();
    return (kinds[unit] = /\s/.test(letter) ? -1 : (low.length === 1 ? low.charCodeAt(0) : unit) + 1);
  };
  quote = String(quote);
  const units = [];
  for (let i = 0; i < quote.length; i++) {
    const kind = kinds[quote.charCodeAt(i)] || learn(quote.charCodeAt(i));
    if (kind > 0) units.push(kind - 1);
  }
  const wanted = Uint16Array.from(units);
  if (!wanted.length || !document.body) return false;
  const hidden = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE']);
  const skipped = new Set();
  for (const element of document.body.querySelectorAll('script, style, noscript, template'))
    if (hidden.has(element.tagName)) for (const child of element.childNodes) skipped.add(child);
  // Follows the squashed page a unit at a time; true where `part` ends (Knuth, Morris and Pratt:
  // linear whatever the page holds). The page's text is never built: on a long page, building it
  // and regular expressions over it took most of the time.
  const matcher = (part) => {
    const back = new Int32Array(part.length);
    for (let i = 1, j = 0; i < part.length; i++) {
      while (j > 0 && part[i] !== part[j]) j = back[j - 1];
      if (part[i] === part[j]) j++;
      back[i] = j;
    }
    let j = 0;
    return (unit) => {
      while (j > 0 && unit !== part[j]) j = back[j - 1];
      if (unit === part[j]) j++;
      if (j < part.length) return false;
      j = back[j - 1];
      return true;
    };
  };
  const whole = matcher(wanted);
  // A long quote whose middle differs: its first 30 units, then its last 30 from there.
  const long = wanted.length > 60;
  const head = long && matcher(wanted.subarray(0, 30));
  const tail = long && matcher(wanted.subarray(wanted.length - 30));
  let from = -1;
  let to = -1;
  let headAt = -1;
  let tailAt = -1;
  // Each node and where its part of the squashed text starts, to turn the ends found into places.
  const nodes = [];
  const starts = [];
  let length = 0;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  walk: for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (skipped.has(node)) continue;
    const value = node.nodeValue;
    nodes.push(node);
    starts.push(length);
    for (let i = 0; i < value.length; i++) {
      const kind = kinds[value.charCodeAt(i)] || learn(value.charCodeAt(i));
      if (kind < 0) continue;
      const unit = kind - 1;
      length++;
      if (whole(unit)) {
        from = length - wanted.length;
        to = length;
        break walk;
      }
      if (!long) continue;
      if (head(unit) && headAt < 0) headAt = length - 30;
      if (tail(unit) && headAt >= 0 && tailAt < 0 && length - 30 >= headAt) tailAt = length - 30;
    }
  }
  if (from < 0) {
    if (tailAt < 0 || tailAt - headAt > 2 * wanted.length) return false;
    from = headAt;
    to = tailAt + 30;
  }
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
    const value = nodes[low].nodeValue;
    let left = at - starts[low];
    for (let i = 0; i < value.length; i++) {
      if (kinds[value.charCodeAt(i)] < 0) continue;
      if (left-- === 0) return [nodes[low], i];
    }
    return [nodes[low], value.length - 1];
  };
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
