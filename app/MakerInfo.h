#pragma once

// Who makes the program: the addresses the About box shows and the Help menu
// opens, and the About box's texts.

inline constexpr char kMakerEmail[] = "halvora@example.org";
inline constexpr char kMakerWebAddress[] = "https://www.example.org/halvora/";

inline constexpr char kAppTitle[] = "Halvora";
inline constexpr char kAppVersionText[] = "Version 1.2.0";
inline constexpr char kMakerNotice[] = "Written by the Halvora developers.";
