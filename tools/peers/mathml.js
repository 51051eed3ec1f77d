// Prints the MathML temml makes of each TeX formula given on the command line, one a line.
// The first argument is "inline" or "display".
const temml = require('temml');
const [mode, ...formulas] = process.argv.slice(2);
for (const tex of formulas) {
  console.log(temml.renderToString(tex, { displayMode: mode === 'display', throwOnError: false }));
}
