#pragma once
// The program's fixed names, one definition each, for every module that needs one.

#include <cstdint>

namespace kolvex::names {

// The application id: the single-instance name, the program name the desktop sees, and the folder of
// the program's own runtime files (the web view's data, the tray's images).
inline constexpr char const application_id[] = "com.kolvex.app";

// The name the user's data goes by: the data folder (store, settings files), the state folder (crash
// records) and the secret store's service. It is not the product's name because the first releases
// wrote their data under it; renaming it would leave every existing user's store, settings and saved
// token behind.
inline constexpr char const data_id[] = "com.velmora.app";

// The store file in the data folder, and the Jira settings folder under ~/.config, named as the data is.
inline constexpr char const store_file[] = "velmora.db";
inline constexpr char const config_folder[] = "velmora";

// The loopback port of the browser extension's server and of the browser sign-in's return address.
inline constexpr std::uint16_t loopback_port = 27420;

} // namespace kolvex::names
