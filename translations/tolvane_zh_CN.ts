<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>TForm1</name>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>无法创建文件“%1”。%2</translation>
    </message>
    <message>
        <source>Cannot write file &quot;%1&quot;. %2</source>
        <translation>无法写入文件“%1”。%2</translation>
    </message>
</context>
<context>
    <name>library::BookExport</name>
    <message>
        <source>The book could not be exported to &quot;%1&quot;: %2.</source>
        <translation>无法把这本书导出到“%1”:%2。</translation>
    </message>
    <message>
        <source>the export was cancelled</source>
        <translation>导出已取消</translation>
    </message>
</context>
<context>
    <name>platform::IniFile</name>
    <message>
        <source>it is not a regular file</source>
        <translation>它不是普通文件</translation>
    </message>
    <message>
        <source>it is larger than 16 MB</source>
        <translation>它大于 16 MB</translation>
    </message>
    <message>
        <source>another program keeps its folder locked</source>
        <translation>另一个程序锁定了它所在的文件夹</translation>
    </message>
</context>
<context>
    <name>reading::AutoScroll</name>
    <message>
        <source>Scrolling speed %1 of %2</source>
        <translation>滚动速度 %1 / %2</translation>
    </message>
</context>
<context>
    <name>reading::QtSpeechEngine</name>
    <message>
        <source>Reading aloud needs Qt&apos;s speech engine for speech-dispatcher. Install the packages qt6-speech-speechd-plugin, speech-dispatcher and speech-dispatcher-espeak-ng.</source>
        <translation>朗读需要 Qt 的 speech-dispatcher 语音引擎。请安装软件包 qt6-speech-speechd-plugin、speech-dispatcher 和 speech-dispatcher-espeak-ng。</translation>
    </message>
    <message>
        <source>no answer within %1 s</source>
        <translation>%1 秒内没有应答</translation>
    </message>
    <message>
        <source>speech-dispatcher does not answer (%1). See whether it runs with: spd-say test. Installing the packages speech-dispatcher and speech-dispatcher-espeak-ng again may help.</source>
        <translation>speech-dispatcher 没有应答（%1）。可用 spd-say test 查看它是否在运行；重新安装软件包 speech-dispatcher 和 speech-dispatcher-espeak-ng 也许有帮助。</translation>
    </message>
    <message>
        <source>Reading aloud needs speech-dispatcher, which is not installed. Install the packages speech-dispatcher and speech-dispatcher-espeak-ng.</source>
        <translation>朗读需要 speech-dispatcher，但它没有安装。请安装软件包 speech-dispatcher 和 speech-dispatcher-espeak-ng。</translation>
    </message>
    <message>
        <source>it did not start within %1 s</source>
        <translation>它在 %1 秒内没有启动</translation>
    </message>
    <message>
        <source>none of its voices speaks Chinese</source>
        <translation>它的语音都不会说中文</translation>
    </message>
    <message>
        <source>nothing was said within %1 s</source>
        <translation>%1 秒内什么也没有读出</translation>
    </message>
    <message>
        <source>speech-dispatcher has no voice for Chinese (%1). Install the package speech-dispatcher-espeak-ng (espeak-ng&apos;s Mandarin voice).</source>
        <translation>speech-dispatcher 没有中文语音（%1）。请安装软件包 speech-dispatcher-espeak-ng（espeak-ng 的普通话语音）。</translation>
    </message>
    <message>
        <source>The speech engine failed: %1</source>
        <translation>语音引擎出错：%1</translation>
    </message>
</context>
<context>
    <name>reading::SpeechSettingsWidget</name>
    <message>
        <source>Try</source>
        <translation>试听</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>语音</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>语速</translation>
    </message>
    <message>
        <source>Pitch</source>
        <translation>音调</translation>
    </message>
</context>
<context>
    <name>site::ClientError</name>
    <message>
        <source>Unsupported protocol</source>
        <translation>不支持的协议</translation>
    </message>
    <message>
        <source>Failed initialization</source>
        <translation>初始化失败</translation>
    </message>
    <message>
        <source>URL using bad/illegal format or missing URL</source>
        <translation>网址格式错误或缺少网址</translation>
    </message>
    <message>
        <source>A requested feature, protocol or option was not found built-in in this libcurl due to a build-time decision.</source>
        <translation>所需的功能、协议或选项在构建此 libcurl 时未被编入。</translation>
    </message>
    <message>
        <source>Couldn&apos;t resolve proxy name</source>
        <translation>无法解析代理服务器名称</translation>
    </message>
    <message>
        <source>Couldn&apos;t resolve host name</source>
        <translation>无法解析主机名</translation>
    </message>
    <message>
        <source>Couldn&apos;t connect to server</source>
        <translation>无法连接到服务器</translation>
    </message>
    <message>
        <source>Weird server reply</source>
        <translation>服务器的回复异常</translation>
    </message>
    <message>
        <source>Error in the HTTP2 framing layer</source>
        <translation>HTTP/2 分帧层出错</translation>
    </message>
    <message>
        <source>Transferred a partial file</source>
        <translation>只传输了文件的一部分</translation>
    </message>
    <message>
        <source>HTTP response code said error</source>
        <translation>HTTP 响应码表示出错</translation>
    </message>
    <message>
        <source>Failed writing received data to disk/application</source>
        <translation>无法写入收到的数据</translation>
    </message>
    <message>
        <source>Failed to open/read local data from file/application</source>
        <translation>无法打开或读取本地数据</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Timeout was reached</source>
        <translation>已超时</translation>
    </message>
    <message>
        <source>Requested range was not delivered by the server</source>
        <translation>服务器没有送来所请求的范围</translation>
    </message>
    <message>
        <source>SSL connect error</source>
        <translation>SSL 连接出错</translation>
    </message>
    <message>
        <source>Couldn&apos;t resume download</source>
        <translation>无法继续下载</translation>
    </message>
    <message>
        <source>A required function in the library was not found</source>
        <translation>找不到库中必需的函数</translation>
    </message>
    <message>
        <source>Operation was aborted by an application callback</source>
        <translation>操作被程序的回调中止</translation>
    </message>
    <message>
        <source>A libcurl function was given a bad argument</source>
        <translation>libcurl 函数收到了错误的参数</translation>
    </message>
    <message>
        <source>Failed binding local connection end</source>
        <translation>无法绑定本地的连接端</translation>
    </message>
    <message>
        <source>Number of redirects hit maximum amount</source>
        <translation>重定向次数已达上限</translation>
    </message>
    <message>
        <source>An unknown option was passed in to libcurl</source>
        <translation>向 libcurl 传入了未知的选项</translation>
    </message>
    <message>
        <source>Malformed option provided in a setopt</source>
        <translation>setopt 中的选项格式错误</translation>
    </message>
    <message>
        <source>Server returned nothing (no headers, no data)</source>
        <translation>服务器什么也没有返回(没有头部,也没有数据)</translation>
    </message>
    <message>
        <source>SSL crypto engine not found</source>
        <translation>找不到 SSL 加密引擎</translation>
    </message>
    <message>
        <source>Can not set SSL crypto engine as default</source>
        <translation>无法将 SSL 加密引擎设为默认</translation>
    </message>
    <message>
        <source>Failed sending data to the peer</source>
        <translation>向对方发送数据失败</translation>
    </message>
    <message>
        <source>Failure when receiving data from the peer</source>
        <translation>从对方接收数据失败</translation>
    </message>
    <message>
        <source>Problem with the local SSL certificate</source>
        <translation>本地的 SSL 证书有问题</translation>
    </message>
    <message>
        <source>Couldn&apos;t use specified SSL cipher</source>
        <translation>无法使用指定的 SSL 加密算法</translation>
    </message>
    <message>
        <source>SSL peer certificate or SSH remote key was not OK</source>
        <translation>对方的 SSL 证书或 SSH 远程密钥无效</translation>
    </message>
    <message>
        <source>Unrecognized or bad HTTP Content or Transfer-Encoding</source>
        <translation>无法识别或错误的 HTTP 内容编码或传输编码</translation>
    </message>
    <message>
        <source>Maximum file size exceeded</source>
        <translation>超过了文件大小的上限</translation>
    </message>
    <message>
        <source>Requested SSL level failed</source>
        <translation>未能达到所要求的 SSL 级别</translation>
    </message>
    <message>
        <source>Send failed since rewinding of the data stream failed</source>
        <translation>数据流无法倒回,发送失败</translation>
    </message>
    <message>
        <source>Failed to initialise SSL crypto engine</source>
        <translation>无法初始化 SSL 加密引擎</translation>
    </message>
    <message>
        <source>Problem with the SSL CA cert (path? access rights?)</source>
        <translation>SSL CA 证书有问题(路径?访问权限?)</translation>
    </message>
    <message>
        <source>Failed to shut down the SSL connection</source>
        <translation>无法关闭 SSL 连接</translation>
    </message>
    <message>
        <source>Socket not ready for send/recv</source>
        <translation>套接字尚未准备好收发</translation>
    </message>
    <message>
        <source>Failed to load CRL file (path? access rights?, format?)</source>
        <translation>无法加载 CRL 文件(路径?访问权限?格式?)</translation>
    </message>
    <message>
        <source>Issuer check against peer certificate failed</source>
        <translation>对方证书的颁发者检查失败</translation>
    </message>
    <message>
        <source>The max connection limit is reached</source>
        <translation>已达到连接数的上限</translation>
    </message>
    <message>
        <source>SSL public key does not match pinned public key</source>
        <translation>SSL 公钥与固定的公钥不符</translation>
    </message>
    <message>
        <source>SSL server certificate status verification FAILED</source>
        <translation>SSL 服务器证书的状态验证失败</translation>
    </message>
    <message>
        <source>Stream error in the HTTP/2 framing layer</source>
        <translation>HTTP/2 分帧层的流出错</translation>
    </message>
    <message>
        <source>API function called from within callback</source>
        <translation>在回调中调用了 API 函数</translation>
    </message>
    <message>
        <source>An authentication function returned an error</source>
        <translation>身份验证函数返回了错误</translation>
    </message>
    <message>
        <source>HTTP/3 error</source>
        <translation>HTTP/3 出错</translation>
    </message>
    <message>
        <source>QUIC connection error</source>
        <translation>QUIC 连接出错</translation>
    </message>
    <message>
        <source>proxy handshake error</source>
        <translation>代理握手出错</translation>
    </message>
    <message>
        <source>SSL Client Certificate required</source>
        <translation>需要 SSL 客户端证书</translation>
    </message>
    <message>
        <source>Unrecoverable error in select/poll</source>
        <translation>select/poll 中出现无法恢复的错误</translation>
    </message>
    <message>
        <source>Failed to connect to %1 port %2 after %3 ms: %4</source>
        <translation>连接 %1 的 %2 端口失败,用时 %3 毫秒</translation>
    </message>
    <message>
        <source>Connection timed out after %1 milliseconds</source>
        <translation>连接超时,已等待 %1 毫秒</translation>
    </message>
    <message>
        <source>Resolving timed out after %1 milliseconds</source>
        <translation>解析主机名超时,已等待 %1 毫秒</translation>
    </message>
    <message>
        <source>Operation timed out after %1 milliseconds with %2 out of %3 bytes received</source>
        <translation>操作超时,已等待 %1 毫秒,共 %3 字节只收到 %2 字节</translation>
    </message>
    <message>
        <source>Operation timed out after %1 milliseconds with %2 bytes received</source>
        <translation>操作超时,已等待 %1 毫秒,收到 %2 字节</translation>
    </message>
    <message>
        <source>Operation too slow. Less than %1 bytes/sec transferred the last %2 seconds</source>
        <translation>操作太慢,最近 %2 秒内每秒传输不到 %1 字节</translation>
    </message>
    <message>
        <source>transfer closed with %1 bytes remaining to read</source>
        <translation>传输中断,还有 %1 字节未读</translation>
    </message>
    <message>
        <source>transfer closed with outstanding read data remaining</source>
        <translation>传输中断,还有数据未读</translation>
    </message>
    <message>
        <source>end of response with %1 bytes missing</source>
        <translation>回复结束时缺少 %1 字节</translation>
    </message>
    <message>
        <source>Could not resolve host: %1</source>
        <translation>无法解析主机 %1</translation>
    </message>
    <message>
        <source>Could not resolve proxy: %1</source>
        <translation>无法解析代理服务器 %1</translation>
    </message>
    <message>
        <source>Empty reply from server</source>
        <translation>服务器的回复是空的</translation>
    </message>
    <message>
        <source>Received HTTP/0.9 when not allowed</source>
        <translation>收到了不允许的 HTTP/0.9 回复</translation>
    </message>
    <message>
        <source>Recv failure: %1</source>
        <translation>接收失败(%1)</translation>
    </message>
    <message>
        <source>Send failure: %1</source>
        <translation>发送失败(%1)</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1:%2</translation>
    </message>
</context>
<context>
    <name>site::HttpClient</name>
    <message>
        <source>The site&apos;s answer is larger than %1 MB and was not read.</source>
        <translation>网站的回复大于 %1 MB,没有读取。</translation>
    </message>
    <message>
        <source>A request to the site is still running; another cannot start.</source>
        <translation>对网站的请求仍在进行,不能再开始另一个请求。</translation>
    </message>
    <message>
        <source>No address to request: the page did not give one.</source>
        <translation>没有可请求的地址:页面没有给出地址。</translation>
    </message>
    <message>
        <source>Unsupported address (only http and https are used): </source>
        <translation>不支持的地址(只使用 http 和 https):</translation>
    </message>
    <message>
        <source>The address &quot;%1&quot; cannot be requested: it holds %2, which cannot stand in a request line.</source>
        <translation>无法请求地址“%1”:其中含有%2,不能出现在请求行中。</translation>
    </message>
    <message>
        <source>The site answered with a redirect (%1) to &quot;%2&quot;, and following redirects is off.</source>
        <translation>网站以重定向(%1)指向“%2”,而跟随重定向已关闭。</translation>
    </message>
    <message>
        <source>The site answered &quot;%1&quot; with a redirect (%2) that gives no address to go to.</source>
        <translation>网站对“%1”的回复是重定向(%2),但没有给出要转到的地址。</translation>
    </message>
    <message>
        <source>Too many redirects: the site redirected %1 times in a row, the last time to &quot;%2&quot;.</source>
        <translation>重定向过多:网站连续重定向了 %1 次,最后一次指向“%2”。</translation>
    </message>
    <message>
        <source>The site did not finish the request within %1 seconds: it redirected %2 times, the last time to &quot;%3&quot;.</source>
        <translation>网站未在 %1 秒内完成请求:它重定向了 %2 次,最后一次指向“%3”。</translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation>HTTP 状态 %1</translation>
    </message>
    <message>
        <source>The site&apos;s answer was not read: a line of its head is longer than %1 KB, the most that is read.</source>
        <translation>未读取网站的应答:其头部有一行超过 %1 KB,这是可读取的上限。</translation>
    </message>
</context>
<context>
    <name>site::address</name>
    <message>
        <source>a blank</source>
        <translation>空格</translation>
    </message>
    <message>
        <source>a control character (0x%1)</source>
        <translation>控制字符(0x%1)</translation>
    </message>
</context>
</TS>
