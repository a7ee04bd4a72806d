// The word base on the drive: the three files a kept word base leaves in
// place, and whether they are one the user has trained. Trained means
// whole: each file there and not empty, its first byte readable, and the
// index's first byte with its high bit set (the mark the install asks
// about). Nothing else of a trained file's bytes is known to the installer.
#ifndef TOLVO_WORD_BASE_H
#define TOLVO_WORD_BASE_H

// Why the word base is no trained one.
enum WordBaseFlaw {
    WordBaseTrained,
    WordBaseFileMissing,      // a file is not there (or a folder is in its place)
    WordBaseFileEmpty,
    WordBaseFileUnreadable,   // a file's first byte could not be read
    WordBaseIndexUnmarked,    // the index's first byte lacks the high bit
};

// What is known of one word-base file before its bytes are compared.
struct WordBaseFileFacts {
    bool present;             // a file, not a folder
    unsigned long long size;
    bool isIndex;             // pycizudic.idx, whose first byte marks training
    bool firstByteRead;       // read when it is there and not empty
    unsigned char firstByte;
};

// The flaw that one word-base file gives the word base, WordBaseTrained
// for none. Touches no system state.
WordBaseFlaw JudgeWordBaseFile(const WordBaseFileFacts& facts);

// The word base in installer.installPath: the flaw of its first file, in
// the catalogue's order, that has one; that file's path into `flawPath`
// (MAX_PATH bytes, or null), left alone when there is none.
WordBaseFlaw FindWordBaseFlaw(char* flawPath);

#endif
