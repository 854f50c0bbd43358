// Local storage kept per account: a key's value for the signed-in account lives under the key,
// "::" and the account's e-mail ("_anon" while nobody is signed in). Storage that fails reads
// as absent and ignores writes.

let account: string | null = null;

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The e-mail of the signed-in account, or null. */
export function setStorageAccount(email: string | null): void {
  account = email && email !== "" ? email : null;
}

function scoped(key: string): string {
  return `${key}::${account ?? "_anon"}`;
}

export const userScopedStorage = {
  getItem(key: string): string | null {
    try {
      return storage()?.getItem(scoped(key)) ?? null;
    } catch {
      return null;
    }
  },
  setItem(key: string, value: string): void {
    try {
      storage()?.setItem(scoped(key), value);
    } catch {
      // storage full or unavailable
    }
  },
  removeItem(key: string): void {
    try {
      storage()?.removeItem(scoped(key));
    } catch {
      // storage unavailable
    }
  },
};

/**
 * Removes the signed-in account's keys (those ending "::" and its e-mail, or "_anon") and every
 * unscoped "vantlecor." key; other accounts' copies stay.
 */
export function clearUserScopedStorage(email: string | null = account): void {
  const store = storage();
  if (!store) return;
  try {
    const suffix = `::${email && email !== "" ? email : "_anon"}`;
    const doomed: string[] = [];
    for (let i = 0; i < store.length; i++) {
      const key = store.key(i);
      if (key === null) continue;
      if (key.endsWith(suffix) || (key.startsWith("vantlecor.") && !key.includes("::"))) doomed.push(key);
    }
    for (const key of doomed) store.removeItem(key);
  } catch {
    // storage unavailable
  }
}
