// The tabs of the save detail page other than the overview: characters, friendships,
// collection, records and the raw data. Everything is computed from the save detail document
// and the game catalogue the page loaded; this module makes no request of its own.
import { escape, icon, locale, number, t } from "./app.js";

export const saveTabs = [
  ["overview", "saveOverview"],
  ["characters", "saveCharacters"],
  ["friendships", "saveFriendships"],
  ["collection", "saveCollection"],
  ["records", "saveRecords"],
  ["data", "rawData"],
];

const FIELDS = {
  _memberCards: "ownedMembers",
  _supportCards: "ownedSnapshots",
  _characters: "saveCharacters",
  _characterFriendships: "saveFriendships",
  _characterMissions: "saveCharacterMissions",
  _items: "currencies",
  _bandItems: "saveBandItems",
  _liveMusicResults: "songProgress",
  _challengeMusicResults: "saveChallengeResults",
  _events: "eventsPlayed",
  _gachaRecords: "recruitmentHistory",
  _decks: "saveDecks",
  _missionCounters: "saveMissionCounters",
  _exp: "saveExperience",
};

const COLLECTIONS = ["_items", "_bandItems", "_unlockedCostumes", "_currentCostumes", "_stamps", "_stampFavorites",
  "_backgrounds", "_degrees", "_playerProfileCards", "_liveLaneSkins", "_liveNoteSkins", "_liveNoteEffectSkins",
  "_liveNoteSeGroups", "_memory"];
const RECORDS = ["_liveMusicResults", "_challengeMusicResults", "_topHighScoreRatings", "_liveMusics", "_challengeMusics",
  "_events", "_challengeLives", "_arenaLeagues", "_decks", "_storyEpisodeRecords", "_gachaRecords", "_normalMissions",
  "_limitedMissions", "_characterMissions", "_missionCounters", "_characterFriendshipRankRewards", "_playerSeasonPass",
  "_monthlyPass", "_receivedLoginBonuses", "_liveBoost", "_liveSkip", "_offlineBonus", "_exchange", "_shop", "_spots", "_vip"];
const PARTS = [["player", "savePlayerData"], ["settings", "settings"], ["persist", "latestLive"], ["permanent", "savePermanent"]];
const ROWS_PER_STEP = 24;

/// An id value: decimal digits alone, as an arbitrary-precision integer; else null.
function integer(value) {
  if (typeof value !== "string" && typeof value !== "number" && typeof value !== "bigint") return null;
  const text = String(value);
  return /^\d+$/.test(text) ? BigInt(text) : null;
}

/// The decimal key of an id above 0, else "".
function key(value) {
  const id = integer(value);
  return id != null && id > 0n ? id.toString() : "";
}

const first = (row, fields) => {
  if (!row || typeof row !== "object") return undefined;
  for (const field of fields) if (row[field] != null) return row[field];
  return undefined;
};
const asObject = (value) => (value && typeof value === "object" ? value : {});

const characterId = (row) => first(row, ["_masterCharacterId", "_characterId", "characterId", "character_id", "_masterId"]);
const friendshipId = (row) => first(row, ["_masterCharacterFriendshipId", "_characterFriendshipId", "_friendshipId", "friendshipId", "friendship_id", "_masterId"]);
const missionId = (row) => first(row, ["_masterMissionId", "_missionId", "missionId", "mission_id"]);

function indexed(value, identity) {
  const rows = new Map();
  const add = (element, property) => {
    const row = asObject(element);
    let id = key(identity(row));
    if (!id && property != null) id = key(property);
    if (id) rows.set(id, row);
  };
  if (Array.isArray(value)) value.forEach((element) => add(element, null));
  else if (value && typeof value === "object") for (const [property, element] of Object.entries(value)) add(element, property);
  return rows;
}

function growth(row, steps) {
  const exp = integer(first(row, ["_exp", "exp", "_experience"]));
  let level = key(first(row, ["_level", "level", "_rank", "rank"]));
  let current = null;
  let next = null;
  if (exp != null && Array.isArray(steps)) {
    for (const step of steps) {
      const stepExp = integer(step?.exp);
      if (stepExp == null) continue;
      if (stepExp <= exp) current = step;
      else {
        next = stepExp;
        break;
      }
    }
    if (!level && current) level = key(current.rank);
  }
  let fraction = null;
  if (exp != null && current && next != null && key(current.rank) === level) {
    const base = integer(current.exp);
    fraction = Number(((exp - base) * 1000n) / (next - base)) / 10;
  }
  return { exp, level, fraction };
}

const grouped = (value) => new Intl.NumberFormat(locale).format(value);

function rankDisplay(rank) {
  const meter = rank.fraction != null
    ? `<span class="save-level-meter" role="progressbar" aria-label="${escape(t("saveExperience"))}" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${rank.fraction}"><span style="width: ${rank.fraction}%"></span></span>`
    : "";
  return `<span class="save-level"><span>${rank.level ? `Lv. ${escape(rank.level)}` : "—"}</span><span>${rank.exp != null ? `${escape(t("saveExperience"))} ${escape(grouped(rank.exp))}` : "—"}</span>${meter}</span>`;
}

function portrait(character) {
  return character?.image
    ? `<img class="save-detail-portrait" src="${escape(character.image)}" width="40" height="40" alt="" loading="lazy">`
    : `<span class="save-detail-portrait">${icon("person")}</span>`;
}

function heading(iconName, title, count) {
  return `<h2 class="section-title"><span class="section-badge">${icon(iconName)}</span><span class="grow">${escape(title)}</span>${count != null ? `<span class="badge">${escape(number(count))}</span>` : ""}</h2>`;
}

const noRecords = () => `<p class="muted">${escape(t("saveNoRecords"))}</p>`;

export function saveDetailPanels(text) {
  const state = { band: "", character: "", lead: "", partner: "", limits: new Map() };
  let memo = null;

  function roster(player, catalog, metadata) {
    if (memo && memo.player === player && memo.catalog === catalog && memo.metadata === metadata) return memo.model;
    const rows = indexed(player?._characters, characterId);
    const missionGroups = indexed(player?._characterMissions, characterId);
    const friendshipRows = indexed(player?._characterFriendships, friendshipId);
    const catalogCharacters = asObject(catalog?.characters);
    const catalogFriendships = asObject(metadata?.friendships);
    const ids = [];
    const seen = new Set();
    const add = (id) => {
      if (id && !seen.has(id)) {
        seen.add(id);
        ids.push(id);
      }
    };
    for (const [property, entry] of Object.entries(catalogCharacters)) if (entry?.faceImage) add(key(property));
    for (const pair of Object.values(catalogFriendships)) for (const member of pair?.characterIds ?? []) add(key(member));
    for (const id of rows.keys()) add(id);
    for (const id of missionGroups.keys()) add(id);
    const characters = new Map();
    for (const id of ids) {
      const entry = Object.hasOwn(catalogCharacters, id) ? catalogCharacters[id] : null;
      characters.set(id, {
        id,
        name: text(entry?.characterName) || `#${id}`,
        image: catalog?.asset?.(entry?.faceImage) ?? null,
        band: entry?.bandId == null ? "" : String(entry.bandId),
        rank: growth(rows.get(id), catalog?.progression?.characterRanks),
      });
    }
    const friendshipIds = [];
    const seenPairs = new Set();
    for (const id of [...Object.keys(catalogFriendships).map(key), ...friendshipRows.keys()]) {
      if (id && !seenPairs.has(id)) {
        seenPairs.add(id);
        friendshipIds.push(id);
      }
    }
    const friendships = friendshipIds.map((id) => {
      const row = friendshipRows.get(id);
      const pair = Object.hasOwn(catalogFriendships, id) ? catalogFriendships[id] : null;
      const raw = pair?.characterIds ?? row?.characterIds ?? (row ? [row._masterCharacterIdA, row._masterCharacterIdB] : []);
      const members = (Array.isArray(raw) ? raw : []).map(key);
      const found = members.map((member) => characters.get(member)).filter(Boolean);
      return { id, members, characters: found, rank: growth(row, catalog?.progression?.friendshipRanks) };
    });
    const missions = indexed(metadata?.missions, (mission) => mission?.missionId ?? mission?.id);
    const model = { characters, missionGroups, friendships, missions, metadata, catalog };
    memo = { player, catalog, metadata, model };
    return model;
  }

  function characterRow(character, withRank, attributes = "") {
    return `<button class="row save-detail-row" type="button"${attributes}><span class="save-detail-portraits">${portrait(character)}</span>
<span class="row__text"><span class="row__title">${escape(character.name)}</span>${withRank ? rankDisplay(character.rank) : ""}</span></button>`;
  }

  function missionsPanel(character, model) {
    const group = character ? model.missionGroups.get(character.id) : null;
    const claimedList = first(group, ["_receivedMissionIds", "_missionIds", "missionIds", "mission_ids"]);
    const claimed = new Set((Array.isArray(claimedList) ? claimedList : []).map(key).filter(Boolean));
    const progress = indexed(first(group, ["_missions", "missions", "_missionProgress"]), missionId);
    const ids = [...new Set([...claimed, ...progress.keys()])];
    const missions = ids.map((id) => {
      const mission = model.missions.get(id) ?? null;
      const row = progress.get(id) ?? null;
      const received = claimed.has(id) || row?._isReceived === true || row?.isReceived === true;
      const done = integer(first(row, ["_progress", "progress", "_count"]));
      const goal = integer(mission?.achievementCount) ?? integer(row?._achievementCount);
      const completed = received || row?._isCompleted === true || row?.isCompleted === true
        || (done != null && goal != null && goal > 0n && done >= goal);
      const title = text(mission?.title) || `#${id}`;
      const description = text(mission?.description).replace(/\{(\w+)\}/g, (token, name) => {
        if (name === "CharacterId" || name === "0") return character?.name ?? "";
        if (name === "AchievementCount" || name === "1") return goal != null ? goal.toString() : "";
        if (name === "Value" || name === "2") return mission?.value != null ? String(mission.value) : "";
        return token;
      });
      return { title, description, received, completed, done, goal };
    });
    let html = character ? characterRow(character, true, ` data-character="${escape(character.id)}" aria-pressed="true"`) : "";
    html += heading("checklist", t("saveCharacterMissions"), missions.length);
    if (missions.length) {
      html += `<div class="stats"><div class="stat"><span class="grow"><span class="stat__label">${escape(t("saveCompleted"))}</span><span class="stat__value">${escape(number(missions.filter((m) => m.completed).length))}</span></span></div>
<div class="stat"><span class="grow"><span class="stat__label">${escape(t("saveReceived"))}</span><span class="stat__value">${escape(number(missions.filter((m) => m.received).length))}</span></span></div></div>`;
    } else {
      html += noRecords();
    }
    for (const mission of missions) {
      const badge = mission.received ? t("saveReceived") : mission.completed ? t("saveCompleted") : "";
      const count = mission.done != null ? `<span class="muted">${escape(grouped(mission.done))}${mission.goal != null ? ` / ${escape(grouped(mission.goal))}` : ""}</span>` : "";
      const description = mission.description && mission.description !== mission.title ? `<p class="muted">${escape(mission.description)}</p>` : "";
      html += `<article class="save-mission"><div class="cluster"><strong class="grow">${escape(mission.title)}</strong>${badge ? `<span class="badge">${escape(badge)}</span>` : ""}</div>${description}${count}</article>`;
    }
    return `<section class="surface stack">${html}</section>`;
  }

  function bandLabel(band, model) {
    const entry = asObject(model.metadata?.bands)[band];
    const name = text(entry?.name) || text(entry?.bandName) || `#${band}`;
    const image = model.catalog?.asset?.(entry?.icon ?? entry?.logo);
    return `${image ? `<img src="${escape(image)}" width="20" height="20" alt="">` : ""}${escape(name)}`;
  }

  function charactersTab(model) {
    const all = [...model.characters.values()];
    const bands = [...new Set(all.map((character) => character.band))];
    const band = bands.includes(state.band) ? state.band : bands[0] ?? "";
    const members = all.filter((character) => character.band === band);
    const chosen = members.find((character) => character.id === state.character) ?? members[0] ?? null;
    let left = heading("person", t("saveCharacters"), all.length);
    if (bands.length > 1) {
      left += `<div class="cluster">${bands.map((value) => `<button class="chip" type="button" data-band="${escape(value)}" aria-pressed="${value === band}">${bandLabel(value, model)}</button>`).join("")}</div>`;
    }
    left += members.length
      ? members.map((character) => characterRow(character, true, ` data-character="${escape(character.id)}" aria-pressed="${character === chosen}"`)).join("")
      : noRecords();
    return `<div class="save-detail-columns"><section class="surface stack">${left}</section>${missionsPanel(chosen, model)}</div>`;
  }

  function friendshipsTab(model) {
    const all = [...model.characters.values()];
    const involves = (pair, id) => !id || pair.members.includes(id);
    const shown = model.friendships.filter((pair) => involves(pair, state.lead) && involves(pair, state.partner));
    const partnerIds = new Set(model.friendships.filter((pair) => involves(pair, state.lead)).flatMap((pair) => pair.members));
    if (state.lead) partnerIds.delete(state.lead);
    const partners = all.filter((character) => partnerIds.has(character.id));
    const progress = model.friendships.some((pair) => pair.rank.exp != null || pair.rank.level);
    const picker = (name, title, candidates) => {
      const chosen = model.characters.get(state[name]);
      const rows = candidates.map((character) => `<button class="row save-detail-row" type="button" data-pair="${name}" data-value="${escape(character.id)}" aria-pressed="${character.id === state[name]}"><span class="save-detail-portraits">${portrait(character)}</span><span class="row__text"><span class="row__title">${escape(character.name)}</span></span></button>`).join("");
      return `<details class="fold"><summary><span>${escape(t(title))}</span><span class="badge">${escape(chosen ? chosen.name : t("saveAll"))}</span>${icon("expand_more")}</summary>
<div class="fold__body save-character-picker"><div class="cluster"><button class="chip" type="button" data-pair="${name}" data-value="" aria-pressed="${!state[name]}">${escape(t("saveAll"))}</button></div>${rows}</div></details>`;
    };
    let html = heading("groups", t("saveFriendships"), shown.length);
    if (shown.length && !progress) html += `<p class="muted">${escape(t("saveFriendshipProgressUnavailable"))}</p>`;
    html += `<div class="save-pair-filters">${picker("lead", "saveFirstCharacter", all)}${picker("partner", "saveSecondCharacter", partners)}</div>`;
    if (!shown.length) html += noRecords();
    else {
      html += `<div class="save-detail-pairs">${shown.map((pair) => {
        const named = pair.members.length === 2 && pair.characters.length === 2;
        const title = named ? pair.characters.map((character) => character.name).join(" × ") : `#${pair.id}`;
        const portraits = pair.characters.length ? pair.characters.map(portrait).join("") : portrait(null);
        return `<div class="row save-detail-row"><span class="save-detail-portraits">${portraits}</span><span class="row__text"><span class="row__title">${escape(title)}</span>${progress ? rankDisplay(pair.rank) : ""}</span></div>`;
      }).join("")}</div>`;
    }
    return `<section class="surface stack">${html}</section>`;
  }

  const label = (name) => t(Object.hasOwn(FIELDS, name) ? FIELDS[name] : name);

  function node(title, value, path) {
    if (value !== null && typeof value === "object") {
      const count = Array.isArray(value) ? value.length : Object.keys(value).length;
      return `<details class="fold" data-save-field="${escape(path)}"><summary><span class="grow">${escape(title)}</span><span class="badge">${escape(number(count))}</span>${icon("expand_more")}</summary><div class="fold__body" data-save-field-body></div></details>`;
    }
    return `<div class="save-value"><span>${escape(title)}</span><code>${value === undefined ? "" : escape(JSON.stringify(value))}</code></div>`;
  }

  function fieldsPanel(fields, player) {
    const present = fields.filter((field) => player && typeof player === "object" && Object.hasOwn(player, field));
    const body = present.length ? present.map((field) => node(label(field), player[field], `player/${encodeURIComponent(field)}`)).join("") : noRecords();
    return `<section class="surface stack">${body}</section>`;
  }

  function dataTab(detail) {
    const parts = PARTS.filter(([part]) => detail?.[part] != null);
    return parts.length ? `<section class="surface stack">${parts.map(([part, title]) => node(t(title), detail[part], part)).join("")}</section>` : "";
  }

  function render(tab, detail, catalog, metadata) {
    const player = detail?.player;
    if (tab === "characters") return charactersTab(roster(player, catalog, metadata));
    if (tab === "friendships") return friendshipsTab(roster(player, catalog, metadata));
    if (tab === "data") return dataTab(detail);
    if (tab === "collection") return fieldsPanel(COLLECTIONS, player);
    return fieldsPanel(RECORDS, player);
  }

  function openField(element, detail) {
    const path = element.dataset.saveField;
    let value = detail;
    for (const segment of path.split("/")) {
      const name = decodeURIComponent(segment);
      value = value !== null && typeof value === "object" && Object.hasOwn(value, name) ? value[name] : undefined;
    }
    const body = element.querySelector("[data-save-field-body]");
    if (!body || value === null || typeof value !== "object") return;
    const limit = state.limits.get(path) ?? ROWS_PER_STEP;
    const entries = Array.isArray(value)
      ? value.map((item, index) => [`#${index + 1}`, item, String(index)])
      : Object.entries(value).map(([name, item]) => [label(name), item, name]);
    let html = entries.slice(0, limit).map(([title, item, name]) => node(title, item, `${path}/${encodeURIComponent(name)}`)).join("") || noRecords();
    if (entries.length > limit) {
      html += `<button class="button button--text" type="button" data-save-more>${escape(t("viewAll"))} (${limit} / ${entries.length})</button>`;
    }
    body.innerHTML = html;
    body.querySelector(":scope > [data-save-more]")?.addEventListener("click", () => {
      state.limits.set(path, limit + ROWS_PER_STEP);
      openField(element, detail);
    });
  }

  return { state, render, openField };
}
