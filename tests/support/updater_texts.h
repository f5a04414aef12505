#pragma once
// The texts the tests expect from the updater, byte for byte (code page 932 in the Windows
// build), and those of the fixtures' game (profile_files.h), as its boxes and pages show them.

// The fixtures' game: its title and window class, and the updater's caption and greeting for it.
constexpr char kTitle[] = "ソ表クエスト";
constexpr char kGameClass[] = "SohyouWindow";
constexpr char kCaption[] = "ソ表クエスト アップデータ 1.01";
constexpr char kWelcome[] = "「ソ表クエスト」のアップデートを開始します";

// The update page.
constexpr char kReadyText[] = "アップデートを実行します";
constexpr char kCompletedText[] = "アップデートは完了しました";
constexpr char kNothingToDo[] = "アップデートする必要のあるファイルはありません";
constexpr char kInterrupted[] = "アップデートが中断されました";
constexpr char kWriteFailed[] = "ファイルの書き込みに失敗しました";

// Error boxes of the start.
constexpr char kPackageReadError[] = "RESOURCE READ ERROR";
constexpr char kMissingMember[] = "Can't Find File in Resource !!";
constexpr char kTempFolderError[] = "Can't Create Temporary Folder !!";
