// Our string routines, against the host's.
#include "tests/support/support.h"

extern "C" {
void* own_memcpy(void*, const void*, size_t);
void* own_memmove(void*, const void*, size_t);
void* own_memset(void*, int, size_t);
int own_memcmp(const void*, const void*, size_t);
const void* own_memchr(const void*, int, size_t);
size_t own_strlen(const char*);
size_t own_strnlen(const char*, size_t);
int own_strcmp(const char*, const char*);
int own_strncmp(const char*, const char*, size_t);
const char* own_strrchr(const char*, int);
const char* own_strstr(const char*, const char*);
}

namespace {

int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(Strings, SearchAndCompareLikeTheCLibrary) {
    const char* texts[] = {"", "a", "ab", "aab", "abab", "b", "a\xe9"};
    for (const char* a : texts) {
        EXPECT_EQ(own_strlen(a), strlen(a));
        for (const int character : {0, int{'a'}, 0xe9, 0x100 + 'b'}) {
            EXPECT_EQ(own_strrchr(a, character), strrchr(a, character));
            EXPECT_EQ(own_memchr(a, character, strlen(a)), memchr(a, character, strlen(a)));
        }
        for (const char* b : texts) {
            SCOPED_TRACE(std::string(a) + " and " + b);
            const size_t shared = std::min(strlen(a), strlen(b)) + 1;
            EXPECT_EQ(sign(own_strcmp(a, b)), sign(strcmp(a, b)));
            EXPECT_EQ(sign(own_memcmp(a, b, shared)), sign(memcmp(a, b, shared)));
            EXPECT_EQ(own_strstr(a, b), strstr(a, b));
            for (size_t limit = 0; limit < 6; limit++) {
                EXPECT_EQ(sign(own_strncmp(a, b, limit)), sign(strncmp(a, b, limit)));
                EXPECT_EQ(own_strnlen(a, limit), strnlen(a, limit));
            }
        }
    }
}

TEST(Strings, CopyMoveAndFill) {
    char text[] = "0123456789";
    EXPECT_EQ(own_memmove(text + 2, text, 5), text + 2);
    EXPECT_STREQ(text, "0101234789");
    EXPECT_EQ(own_memmove(text + 3, text + 5, 5), text + 3);
    EXPECT_STREQ(text, "0103478989");
    EXPECT_EQ(own_memcpy(text + 1, "abc", 2), text + 1);
    EXPECT_EQ(own_memset(text + 7, 0x100 + '.', 2), text + 7);
    EXPECT_STREQ(text, "0ab3478..9");
}

} // namespace
