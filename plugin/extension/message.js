"use strict";
const query = new URLSearchParams(location.search);
document.title = query.get("title") ?? "Vantorel";
document.getElementById("text").textContent = query.get("text") ?? "";
const ok = document.getElementById("ok");
ok.addEventListener("click", () => window.close());
document.addEventListener("keydown", (e) => {
  if (e.key === "Escape" || e.key === "Enter") window.close();
});
ok.focus();
