// Fetches paths on the asset scheme and reports what this page saw of each answer.
const paths = [
  "pane://localhost",
  "/",
  "/index",
  "/nowhere",
  "/chat.html",
  "/main.js?v=2#top",
  "/styles.css/",
  "/%6Dain.js",
  "/MAIN.JS",
  "/assets/",
  "/assets/logo.svg",
  "/docs",
  "/plain",
  "/data.json",
  "/%zz",
  "/%FF%FE",
  "pane://otherhost/main.js",
];

async function look(path) {
  try {
    const response = await fetch(path, { cache: "no-store" });
    const headers = [];
    response.headers.forEach((value, name) => headers.push([name, value]));
    return {
      path,
      status: response.status,
      contentType: response.headers.get("content-type"),
      allowOrigin: response.headers.get("access-control-allow-origin"),
      policy: response.headers.get("content-security-policy"),
      headers,
      body: await response.text(),
    };
  } catch (e) {
    return { path, error: String(e) };
  }
}

async function parallel(path, count) {
  const bodies = await Promise.all(
    Array.from({ length: count }, () => fetch(path, { cache: "no-store" }).then((r) => r.text())),
  );
  return { path, count, distinct: new Set(bodies).size, body: bodies[0] };
}

window.addEventListener("load", async () => {
  const logo = document.getElementById("logo");
  const report = {
    page: "asset-probe",
    origin: window.location.origin,
    mainScript: window.mainScriptRan === true,
    probeWidth: getComputedStyle(document.getElementById("probe")).width,
    logo: [logo.naturalWidth, logo.naturalHeight],
    answers: await Promise.all(paths.map(look)),
    parallel: await parallel("/big.txt", 24),
  };
  await window.__PANE__.core.invoke("test_report", report);
  window.__PANE__.core.invoke("test_exit", { code: 0 });
});
