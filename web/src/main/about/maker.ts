// The maker's addresses, as this build names them.
export const MAKER_WEBSITE = "https://vireth.app";
export const SUPPORT_EMAIL = "support@vireth.app";

export const websiteDomain = (address: string) => {
  try {
    return new URL(address).hostname;
  } catch {
    return address;
  }
};
