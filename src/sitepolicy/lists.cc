#include "sitepolicy/lists.h"

#include "base/strings.h"

namespace quillo::sitepolicy {
namespace {

// Names that are never available, because the service or its people use them.
constexpr std::string_view kReserved = R"(
# Words such as docs, blog, shop, store, dev, test, demo and portfolio are left to users: they
# are the names people want most for their own sites.

# addresses and routing
www
app
cname
quillo
ostrel
cdn
static
assets
preview
ftp
imap
pop
smtp
ns1
ns2

# trust and sign-in
api
admin
administrator
root
login
signin
signup
auth
oauth
sso
account
accounts
secure
security
verify
verification
password

# people-facing platform roles
support
help
billing
pay
payment
payments
abuse
postmaster
webmaster
mail
status
sites
)";

// Brands, one per line as a kind word and the brand. A "strong" brand is distinctive and refused
// anywhere inside a name; a "weak" one is also an ordinary word and refused only alone or with
// filler words.
constexpr std::string_view kBrands = R"(
# big tech
strong google
strong microsoft
strong amazon
strong facebook
strong instagram
strong whatsapp
strong netflix
strong linkedin
strong twitter
strong dropbox
strong docusign
strong github
strong icloud
strong office365
strong onedrive
weak apple
weak adobe
weak zoom
weak slack
weak stripe
weak square
weak openai

# mail
strong gmail
strong hotmail
strong yahoo
strong protonmail
weak outlook
weak proton

# banks
strong paypal
strong venmo
strong zelle
strong cashapp
strong revolut
strong klarna
strong alipay
strong wechat
strong wellsfargo
strong bankofamerica
strong citibank
strong barclays
strong santander
strong lloyds
strong natwest
strong hsbc
strong capitalone
strong americanexpress
weak visa
weak wise
weak chase
weak citi
weak amex
weak ing

# wallets and crypto exchanges
strong coinbase
strong binance
strong metamask
strong trezor
strong opensea
strong uniswap
strong robinhood
strong kucoin
strong bybit
weak kraken
weak ledger
weak phantom
weak gemini
weak okx
weak blockchain

# couriers
strong fedex
strong royalmail
strong canadapost
weak ups
weak usps
weak dhl
weak dpd
weak ems
)";

// Ordinary words that contain a strong brand; they are removed before the strong-brand test.
constexpr std::string_view kOrdinary = R"(
amazonia
amazonite
twitterati
)";

// Words that dress up a brand or a reserved name; "accounts" stands before "account" so that it
// is removed whole.
constexpr std::string_view kFillers = R"(
login
signin
verify
secure
support
accounts
account
wallet
)";

// Installers, programs and disk images, which sites do not host.
constexpr std::string_view kExtensions =
    "exe msi scr bat cmd com pif dll apk dmg pkg deb rpm jar ps1 vbs hta lnk iso img";

Lists parse() {
  Lists l;
  for (auto& w : lines(kReserved)) l.reserved.insert(std::move(w));
  for (const auto& line : lines(kBrands)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string kind = line.substr(0, blank);
    std::string brand(base::trimSpace(std::string_view(line).substr(blank + 1)));
    if (brand.empty()) continue;
    if (kind == "strong") {
      l.strong.push_back(std::move(brand));
    } else {
      l.weak.insert(std::move(brand));
    }
  }
  l.ordinary = lines(kOrdinary);
  l.fillers = lines(kFillers);
  std::string_view rest = kExtensions;
  while (!rest.empty()) {
    rest = base::trimSpace(rest);
    const size_t blank = rest.find(' ');
    std::string_view word = rest.substr(0, blank);
    if (!word.empty()) l.extensions.insert(base::toLower(word));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return l;
}

}  // namespace

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = base::trimSpace(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    out.emplace_back(line);
  }
  return out;
}

const Lists& lists() {
  static const Lists parsed = parse();
  return parsed;
}

}  // namespace quillo::sitepolicy
