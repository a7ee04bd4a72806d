// The check of an installed suite, in process: a suite the sequence wrote,
// then one fault at a time planted in it from the outside, each row of
// the table naming every file the check must find other than whole and
// what it must find the word base to be. A trained word base and the
// settings file are the user's only while they could be: an empty, a cut,
// an unreadable file or settings without their answers are damage.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include "install/payload_catalogue.h"
#include "install/verify_suite.h"
#include "tests/install/install_run.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const char* const kWordBase[3] = {"CiZuFlat.igb", "pycizudic.idx", "py2_3ZiCi1stZuMu.idx"};
const char kSettings[] = "chipadui.ini";
const char kProgram[] = "TVO.exe";
const DWORD kRowBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// A word base the user has trained: bytes no payload has, the index
// beginning with a byte of bit 7 set.
const std::map<std::string, std::string>& TrainedWordBase()
{
    static const std::map<std::string, std::string> files = {
        {"CiZuFlat.igb", std::string(600, 'p')},
        {"pycizudic.idx", "\x9c" + std::string(800, 'i')},
        {"py2_3ZiCi1stZuMu.idx", std::string(500, 'z')}};
    return files;
}

// What the check says of one file, kept past its call.
struct Found {
    SuiteFileState state;
    bool folder;
    bool displayAnswer;
    bool languageAnswer;
    unsigned long long foundBytes;
};

class RecordedCheck : public SuiteCheckObserver {
public:
    void FileChecked(const SuiteFileCheck& check) override
    {
        std::string name = check.path;
        name = name.substr(name.rfind('\\') + 1);
        if (check.state != SuiteFileWhole) {
            files[name] = {check.state, check.folder, check.displayAnswer, check.languageAnswer, check.foundBytes};
        }
    }
    std::map<std::string, Found> files;
};

// One fault, what it must give, and the files it touches (put back after it).
struct VerifyCase {
    const char* label;
    bool trained;                                  // the trained word base is planted first
    std::function<void(const std::string& folder, HANDLE* held)> plant;
    std::map<std::string, SuiteFileState> expected;  // every file found other than whole
    WordBaseFlaw flaw;
    const char* flawFile;                          // the file named for it, "" for none
};

std::string Cut(const std::string& bytes, size_t length)
{
    return bytes.substr(0, length);
}

// The settings text without the lines that begin with one of `keys`.
std::string WithoutLines(const std::string& text, std::initializer_list<const char*> keys)
{
    std::string kept;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        bool drop = false;
        for (const char* key : keys) {
            drop = drop || line.compare(0, strlen(key), key) == 0;
        }
        if (!drop) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

class VerifySuite : public InstallRunTest {
protected:
    // Puts every file a case may touch back as the install left it.
    void Restore()
    {
        for (const auto& saved : saved_) {
            std::string path = InstallPath(saved.first.c_str());
            RemoveDirectoryA(path.c_str());
            ASSERT_TRUE(WriteProtectedFile(path, saved.second.first, saved.second.second)) << path;
        }
    }
    void Save(const char* name)
    {
        std::string path = InstallPath(name);
        saved_[name] = {ReadFileBytes(path), Attributes(path) & kRowBits};
    }
    void Rewrite(const char* name, const std::string& bytes)
    {
        std::string path = InstallPath(name);
        ASSERT_TRUE(WriteProtectedFile(path, bytes, Attributes(path) & kRowBits)) << path;
    }

    std::map<std::string, std::pair<std::string, DWORD>> saved_;
};

TEST_F(VerifySuite, FindsEachFaultAndOnlyItWithTheWordBaseJudgedWhole)
{
    ASSERT_EQ(1, Run());
    for (const char* name : kWordBase) {
        Save(name);
    }
    Save(kSettings);
    Save(kProgram);
    const std::string settings = ReadFileBytes(InstallPath(kSettings));
    const std::string index = PayloadBytes(128);
    const std::string phrases = PayloadBytes(127);
    const std::string program = ReadFileBytes(InstallPath(kProgram));
    ASSERT_GT(index.size(), 65536u);
    ASSERT_NE(0, static_cast<unsigned char>(index[0]) & 0x80) << "the test payload's index is marked";

    auto rewrite = [this](const char* name, std::string bytes) {
        return [this, name, bytes](const std::string&, HANDLE*) { Rewrite(name, bytes); };
    };
    auto remove = [](const char* name) {
        return [name](const std::string& folder, HANDLE*) {
            std::string path = folder + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ASSERT_TRUE(DeleteFileA(path.c_str())) << path;
        };
    };
    auto folderInstead = [remove](const char* name) {
        return [remove, name](const std::string& folder, HANDLE* held) {
            remove(name)(folder, held);
            ASSERT_TRUE(CreateDirectoryA((folder + "\\" + name).c_str(), nullptr));
        };
    };
    auto holdOpen = [](const char* name) {
        return [name](const std::string& folder, HANDLE* held) {
            *held = CreateFileA((folder + "\\" + name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, *held);
        };
    };
    auto nothing = [](const std::string&, HANDLE*) {};
    const SuiteFileState user = SuiteFileUserSettings;
    const SuiteFileState trained = SuiteFileTrainedWordBase;
    const SuiteFileState other = SuiteFileOtherBytes;

    const VerifyCase cases[] = {
        {"the suite as installed", false, nothing, {{kSettings, user}}, WordBaseTrained, ""},
        {"a trained word base", true, nothing,
         {{kSettings, user}, {kWordBase[0], trained}, {kWordBase[1], trained}, {kWordBase[2], trained}},
         WordBaseTrained, ""},
        {"trained, its phrases emptied", true, rewrite(kWordBase[0], ""),
         {{kSettings, user}, {kWordBase[0], SuiteFileEmpty}, {kWordBase[1], other}, {kWordBase[2], other}},
         WordBaseFileEmpty, kWordBase[0]},
        {"trained, its initials emptied", true, rewrite(kWordBase[2], ""),
         {{kSettings, user}, {kWordBase[0], other}, {kWordBase[1], other}, {kWordBase[2], SuiteFileEmpty}},
         WordBaseFileEmpty, kWordBase[2]},
        {"trained, its initials missing", true, remove(kWordBase[2]),
         {{kSettings, user}, {kWordBase[0], other}, {kWordBase[1], other}, {kWordBase[2], SuiteFileMissing}},
         WordBaseFileMissing, kWordBase[2]},
        {"trained, a folder for its phrases", true, folderInstead(kWordBase[0]),
         {{kSettings, user}, {kWordBase[0], SuiteFileMissing}, {kWordBase[1], other}, {kWordBase[2], other}},
         WordBaseFileMissing, kWordBase[0]},
        {"trained, its index and initials missing", true,
         [remove](const std::string& folder, HANDLE* held) {
             remove(kWordBase[1])(folder, held);
             remove(kWordBase[2])(folder, held);
         },
         {{kSettings, user}, {kWordBase[0], other}, {kWordBase[1], SuiteFileMissing},
          {kWordBase[2], SuiteFileMissing}},
         WordBaseFileMissing, kWordBase[1]},
        {"trained, its initials held open", true, holdOpen(kWordBase[2]),
         {{kSettings, user}, {kWordBase[0], other}, {kWordBase[1], other}, {kWordBase[2], SuiteFileUnreadable}},
         WordBaseFileUnreadable, kWordBase[2]},
        {"trained bytes, the index unmarked", true, rewrite(kWordBase[1], std::string(801, 'i')),
         {{kSettings, user}, {kWordBase[0], other}, {kWordBase[1], other}, {kWordBase[2], other}},
         WordBaseIndexUnmarked, kWordBase[1]},
        // The payload's index is marked: a cut of it passes the mark.
        {"the index cut short", false, rewrite(kWordBase[1], Cut(index, 65536)),
         {{kSettings, user}, {kWordBase[1], SuiteFileCut}}, WordBaseTrained, ""},
        {"trained, its phrases a cut of the payload's", true, rewrite(kWordBase[0], Cut(phrases, 100)),
         {{kSettings, user}, {kWordBase[0], SuiteFileCut}, {kWordBase[1], trained}, {kWordBase[2], trained}},
         WordBaseTrained, ""},
        {"a program cut short", false, rewrite(kProgram, Cut(program, program.size() / 2)),
         {{kSettings, user}, {kProgram, SuiteFileCut}}, WordBaseTrained, ""},
        {"the settings emptied", false, rewrite(kSettings, ""), {{kSettings, SuiteFileEmpty}}, WordBaseTrained, ""},
        {"the settings without their answers", false,
         rewrite(kSettings, WithoutLines(settings, {"UseBmpFont=", "ForceLanguage="})),
         {{kSettings, SuiteFileNoAnswers}}, WordBaseTrained, ""},
        {"the settings without the language", false, rewrite(kSettings, WithoutLines(settings, {"ForceLanguage="})),
         {{kSettings, SuiteFileNoAnswers}}, WordBaseTrained, ""},
        {"the settings held open", false, holdOpen(kSettings), {{kSettings, SuiteFileUnreadable}}, WordBaseTrained,
         ""},
        {"a folder for the settings", false, folderInstead(kSettings), {{kSettings, SuiteFileMissing}},
         WordBaseTrained, ""},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.trained) {
            for (const auto& file : TrainedWordBase()) {
                Rewrite(file.first.c_str(), file.second);
            }
        }
        HANDLE held = INVALID_HANDLE_VALUE;
        c.plant(Folder(), &held);
        RecordedCheck recorded;
        SuiteCheckSummary summary;
        bool whole = CheckInstalledSuite(&recorded, &summary);
        if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
        }
        std::map<std::string, SuiteFileState> found;
        for (const auto& file : recorded.files) {
            found[file.first] = file.second.state;
        }
        EXPECT_EQ(c.expected, found);
        bool sound = true;
        for (const auto& file : c.expected) {
            sound = sound && IsSoundState(file.second);
        }
        EXPECT_EQ(sound, whole);
        EXPECT_EQ(c.flaw, summary.wordBaseFlaw);
        EXPECT_EQ(c.flaw == WordBaseTrained ? "" : InstallPath(c.flawFile), std::string(summary.wordBaseFlawPath));
        if (c.expected.count(kSettings) != 0 && c.expected.at(kSettings) == SuiteFileNoAnswers) {
            EXPECT_FALSE(recorded.files[kSettings].languageAnswer);
        }
        if (c.expected.count(kSettings) != 0 && c.expected.at(kSettings) == SuiteFileMissing) {
            EXPECT_TRUE(recorded.files[kSettings].folder);
        }
        Restore();
    }
}

}  // namespace
