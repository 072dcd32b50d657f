#pragma once
// Shared settings of navigation bars and toolbars.
enum class UIBarStyle { Default = 0, Black = 1 };
enum class UIBarPosition { Any = 0, Bottom = 1, Top = 2, TopAttached = 3 };
enum class UIBarMetrics { Default = 0, Compact = 1, DefaultPrompt = 101, CompactPrompt = 102 };
