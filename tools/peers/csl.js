// Renders the CSL JSON items of a file under each named style with citeproc-js and prints, a line
// per style, {"style", "errors", "entries": [{"id", "html"}]} as JSON.
// Arguments: items file, styles folder, locales folder, style names.
const CSL = require('citeproc');
const fs = require('fs');
const [itemsFile, stylesDir, localesDir, ...styles] = process.argv.slice(2);
const items = JSON.parse(fs.readFileSync(itemsFile, 'utf8'));
const byId = Object.fromEntries(items.map((item) => [item.id, item]));
const sys = {
  retrieveLocale: (lang) => {
    try {
      return fs.readFileSync(`${localesDir}/locales-${lang}.xml`, 'utf8');
    } catch (e) {
      return false;
    }
  },
  retrieveItem: (id) => byId[id],
};
for (const style of styles) {
  const engine = new CSL.Engine(sys, fs.readFileSync(`${stylesDir}/${style}.csl`, 'utf8'), 'en-US');
  engine.updateItems(items.map((item) => item.id));
  const [meta, entries] = engine.makeBibliography();
  console.log(JSON.stringify({
    style,
    errors: meta.bibliography_errors,
    entries: meta.entry_ids.map((ids, k) => ({ id: ids[0], html: entries[k] })),
  }));
}
